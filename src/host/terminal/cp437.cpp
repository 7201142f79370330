#include "host/terminal/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace nilfile::host {
namespace {

// The glyph of every byte value. 0 is drawn as a blank, like the PC's text mode does.
// The table is laid out eight or sixteen glyphs a row, as the code page is.
// clang-format off
constexpr std::array<char32_t, 256> glyph_table = {
    // 0-31: the classic symbols the PC's character generator draws for control codes
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 32-127: ASCII, with the house symbol at 127
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 128-175: accented letters, currency and punctuation
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 176-223: shades, box drawing and blocks
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 224-255: Greek letters and mathematical signs; 255 is the no-break space
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};  // clang-format on

// A short initialiser list would silently zero-fill the tail; these pin the layout.
static_assert(glyph_table[127] == U'\u2302' && glyph_table[128] == U'\u00C7');
static_assert(glyph_table[176] == U'\u2591' && glyph_table[255] == U'\u00A0');

struct Utf8 {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
};

constexpr Utf8 encode(char32_t cp) {
    Utf8 u;
    if (cp < 0x80) {
        u.bytes[0] = static_cast<char>(cp);
        u.size = 1;
    } else if (cp < 0x800) {
        u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        u.size = 2;
    } else {
        // Every glyph of the table lies in the Basic Multilingual Plane.
        u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        u.size = 3;
    }
    return u;
}

constexpr std::array<Utf8, 256> utf8_table = [] {
    std::array<Utf8, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = encode(glyph_table[i]);
    return t;
}();

// Code points of 128-255 and of the symbols of 1-31 and 127, sorted for binary search.
// ASCII is answered directly, so the blank of code 0 never shadows code 32.
using Reverse = std::pair<char32_t, std::uint8_t>;

constexpr std::array<Reverse, 4> look_alikes = {{
    {U'\u03B2', 225},  // beta, often used for the sharp s glyph
    {U'\u03BC', 230},  // Greek mu, the same glyph as the micro sign
    {U'\u2126', 234},  // ohm sign, the same glyph as capital omega
    {U'\u2208', 238},  // element-of, the same glyph as epsilon
}};

constexpr std::size_t reverse_table_size = 31 + 1 + 128 + look_alikes.size();

constexpr std::array<Reverse, reverse_table_size> reverse_table = [] {
    std::array<Reverse, reverse_table_size> t{};
    std::size_t n = 0;
    for (unsigned code = 1; code < 256; ++code) {
        if (code >= 32 && code < 127) continue;
        t[n++] = {glyph_table[code], static_cast<std::uint8_t>(code)};
    }
    for (const Reverse& alias : look_alikes) t[n++] = alias;
    std::sort(t.begin(), t.end());
    return t;
}();

}  // namespace

std::string_view cp437_utf8(std::uint8_t code) {
    const Utf8& u = utf8_table[code];
    return {u.bytes.data(), u.size};
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t ch) {
    if (ch >= 32 && ch <= 126) return static_cast<std::uint8_t>(ch);
    auto it = std::lower_bound(reverse_table.begin(), reverse_table.end(), ch,
                               [](const Reverse& r, char32_t c) { return r.first < c; });
    if (it != reverse_table.end() && it->first == ch) return it->second;
    return std::nullopt;
}

}  // namespace nilfile::host
