#pragma once
// Characters as the terminal host sees them: the glyphs of code page 437 as
// UTF-8, and what a UTF-8 lead byte starts, the one place that knows which
// bytes begin a well-formed character and which second bytes may follow
// them. Both the key decoder (reading a terminal's input) and the command
// line (showing an argument safely) judge bytes by it.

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

struct Utf8Lead {
    int length = 0;               // bytes of the whole character, the lead byte included
    std::uint8_t value_bits = 0;  // the lead byte's share of the code point
    // The range of the second byte: narrower after E0, ED, F0 and F4, which
    // keeps out overlong forms, surrogates and code points past U+10FFFF.
    // Every later byte is a continuation byte, 80 to BF.
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

// Nullopt for a byte that never starts a character of two bytes or more:
// ASCII, a continuation byte, C0, C1 and F5 to FF.
constexpr std::optional<Utf8Lead> utf8_lead(std::uint8_t byte) {
    const auto bits = [byte](unsigned mask) { return static_cast<std::uint8_t>(byte & mask); };
    if (byte >= 0xC2 && byte <= 0xDF) return Utf8Lead{2, bits(0x1F), 0x80, 0xBF};
    if (byte >= 0xE0 && byte <= 0xEF)
        return Utf8Lead{3, bits(0x0F), static_cast<std::uint8_t>(byte == 0xE0 ? 0xA0 : 0x80),
                        static_cast<std::uint8_t>(byte == 0xED ? 0x9F : 0xBF)};
    if (byte >= 0xF0 && byte <= 0xF4)
        return Utf8Lead{4, bits(0x07), static_cast<std::uint8_t>(byte == 0xF0 ? 0x90 : 0x80),
                        static_cast<std::uint8_t>(byte == 0xF4 ? 0x8F : 0xBF)};
    return std::nullopt;
}

constexpr bool utf8_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace nilfile::host
