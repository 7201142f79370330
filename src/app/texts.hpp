/*
 * Compile-time text constants for the screens, prompts, reports and start-up refusals, with size
 * checks that stop the build when an edit changes a layout-sensitive length.
 */
#pragma once
// The utility's fixed texts; their blanks are part of the layout.

#include <string_view>

namespace nilfile::text {
inline constexpr std::string_view credit_line = "COMPLIMENTS OF THE LANTERNS BBS (614) 555-0187 HST9600";
inline constexpr std::string_view sysop_line = "              Sysop,  Ozzo Flintam";
inline constexpr std::string_view title = "NILFILE ( A SYSOPS Utility )";
inline constexpr std::string_view listing_prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ";
inline constexpr std::string_view opening = "OPENING ";
inline constexpr std::string_view farewell = "                  HOPE YOU ENJOYED USING NILFILE !";
// Two trailing blanks make this nine characters, as long as the creating text, so entry names line
// up beneath each other.
inline constexpr std::string_view skipped = "Skipped  ";
inline constexpr std::string_view creating = "Creating ";
inline constexpr std::string_view not_found = " File NOT FOUND!";
// The values replace ## at offset 15 and & at offset 31; both markers must stay, in this order.
inline constexpr std::string_view device_error_format = "Critical Error ## occured with & ";
// The start-up refusals.
inline constexpr std::string_view too_old = "Requires DOS #2.XX/3.XX";
inline constexpr std::string_view too_big = "Program too big to fit in memory";

static_assert(credit_line.size() == 54);
static_assert(sysop_line.size() == 34);
static_assert(title.size() == 28);
static_assert(listing_prompt.size() == 36);
static_assert(farewell.size() == 50);
static_assert(device_error_format.size() == 33);
}  // namespace nilfile::text
