#pragma once
// The fixed location number of every operation of the utility that can
// raise an error; the final error report prints it after "pgm-ctr:".

#include "errors/error_numbers.hpp"

namespace nilfile::loc {
// Screen positioning of the credit and title screens, and the prompt's answer.
inline constexpr Location credit_line_cursor = 30;
inline constexpr Location sysop_line_cursor = 44;
inline constexpr Location title_cursor = 90;
inline constexpr Location prompt_cursor = 112;
inline constexpr Location listing_prompt = 118;
// The listing pass and the scanner.
inline constexpr Location open_listing = 187;
inline constexpr Location header_skip_read = 203;
inline constexpr Location string_operation = 290;
inline constexpr Location entry_end_of_file = 327;
inline constexpr Location entry_read = 343;
// Placeholder creation.
inline constexpr Location probe = 560;
inline constexpr Location close_entry = 615;
inline constexpr Location create_placeholder = 650;
inline constexpr Location resume_after_create = 656;
// The listing-open failure report and the end of the pass.
inline constexpr Location device_error_line = 713;
inline constexpr Location close_listing = 749;
inline constexpr Location close_placeholder = 755;
// Memory that ran out in an allocation no operation expected to make.
inline constexpr Location unexpected = 0;
}  // namespace nilfile::loc
