#pragma once
// The final error report ("Error 53  at pgm-ctr: 187 "), written in pieces that
// need no heap memory, so it still comes out when memory has run out.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/failure.hpp"

namespace nilfile {

// A number as the final error report writes it: one sign position (blank or
// "-"), the digits without leading zeros, one trailing blank: " 53 ".
inline std::string numeric_field(std::int32_t value) {
    std::string field = value < 0 ? "-" : " ";
    field += std::to_string(std::llabs(static_cast<long long>(value)));
    field += ' ';
    return field;
}

template <class Write>
void write_final_error_report(const Failure& failure, Write&& write) {
    write(std::string_view("Error"));
    write(std::string_view(numeric_field(failure.number)));
    write(std::string_view(" at pgm-ctr:"));
    write(std::string_view(numeric_field(failure.location)));
}

}  // namespace nilfile
