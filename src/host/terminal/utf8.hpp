#pragma once
// What a UTF-8 lead byte starts: the one place that knows which bytes begin
// a well-formed character and which second bytes may follow them. Both the
// key decoder (reading a terminal's input) and the command line (showing an
// argument safely) judge bytes by it.

#include <cstdint>
#include <optional>

namespace nilfile::host {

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
