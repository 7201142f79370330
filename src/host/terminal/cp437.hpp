#pragma once
// Code page 437 glyphs as UTF-8, and the one place that knows which UTF-8
// bytes begin a well-formed character (for the key decoder and the command line).

#include <cstdint>
#include <optional>
#include <string_view>

namespace nilfile::host {

// UTF-8 of the code page 437 glyph of a byte (0 and 32 blank, 255 U+00A0); never a
// control character, so no screen contents can form a terminal control sequence.
std::string_view cp437_utf8(std::uint8_t code);

// The code page 437 code of a Unicode character, if the code page has it (its glyphs
// of 1-31 and 127 too, and a few look-alikes fonts draw for the same glyph).
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch);

struct Utf8Lead {
    int length = 0;               // bytes of the whole character, the lead byte included
    std::uint8_t value_bits = 0;  // the lead byte's share of the code point
    // The second byte's range, narrower after E0, ED, F0 and F4 against overlong
    // forms, surrogates and code points past U+10FFFF.
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

// What a lead byte starts; nullopt for ASCII, continuations, C0, C1 and F5-FF.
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
