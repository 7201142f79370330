/*
 * Builds a number's text between sign position and blank.
 */
#include "errors/numeric_field.hpp"

#include <cstdlib>

namespace nilfile {

std::string numeric_field(std::int32_t value) {
    std::string field = value < 0 ? "-" : " ";
    // In 64 bits even -2147483648 has an absolute value.
    field += std::to_string(std::llabs(static_cast<long long>(value)));
    field += ' ';
    return field;
}

}  // namespace nilfile
