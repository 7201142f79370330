#pragma once
// The final error report after its line end: "Error", the error number and
// " at pgm-ctr:" with the location number, each number with a sign position
// and a trailing blank: "Error 53  at pgm-ctr: 187 ". Written in pieces that
// need no heap memory, so the report still comes out when memory has run out.

#include <string_view>

#include "errors/failure.hpp"
#include "errors/numeric_field.hpp"

namespace nilfile {

template <class Write>
void write_final_error_report(const Failure& failure, Write&& write) {
    write(std::string_view("Error"));
    write(std::string_view(numeric_field(failure.number)));
    write(std::string_view(" at pgm-ctr:"));
    write(std::string_view(numeric_field(failure.location)));
}

}  // namespace nilfile
