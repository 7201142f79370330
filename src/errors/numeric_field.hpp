#pragma once
#include <cstdint>
#include <string>

namespace nilfile {

// A number as the final error report writes it: one sign position (blank or
// "-"), the digits without leading zeros, one trailing blank: " 53 ".
std::string numeric_field(std::int32_t value);

}  // namespace nilfile
