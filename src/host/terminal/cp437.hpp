#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace nilfile::host {

// UTF-8 bytes of the IBM code page 437 glyph of a byte value (0 and 32 are a blank " ",
// 255 is U+00A0). Never a control character (U+0000-U+001F, U+007F-U+009F), so screen
// contents written through this table can never form a terminal control sequence.
std::string_view cp437_utf8(std::uint8_t code);

// The code page 437 code of a Unicode character, if the code page has it.
// Printable ASCII (32-126) maps to itself. Every other glyph of the table maps back to
// its code, the glyphs of 1-31 and 127 included (a pasted U+263A is code 1, U+2302 is
// 127), and U+00A0 is 255. A few look-alike characters that fonts commonly draw for the
// same glyph are accepted too: U+03B2 beta as 225, U+03BC micro as 230, U+2126 ohm as
// 234, U+2208 element-of as 238. Control characters never map to a code.
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch);

}  // namespace nilfile::host
