/*
 * Checks the code page 437 tables in both directions: cp437_utf8 from a code to its UTF-8 text,
 * and cp437_from_unicode from a code point back to a code. The strict decoder here stands between
 * the two, so a malformed string fails on its own account before the way back is tried. Two tests
 * run through the code range, and two compare chosen entries with literal tables, which catches a
 * mistake made alike in both directions.
 */
#include "host/terminal/cp437.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nilfile::host {
namespace {

// The forms of a UTF-8 character: the lead bytes that start it (lead & mask
// is tag), its length, the bits of the lead that belong to the code point,
// and the smallest code point that needs that length.
struct Utf8Form {
    unsigned char mask, tag;
    std::size_t length;
    unsigned char payload;
    char32_t smallest;
};
// No lead byte fits two forms, so the order does not matter. Continuation bytes (0x80 to 0xBF) and
// bytes from 0xF8 up fit none.
constexpr Utf8Form utf8_forms[] = {{0x80, 0x00, 1, 0x7F, 0},
                                   {0xE0, 0xC0, 2, 0x1F, 0x80},
                                   {0xF0, 0xE0, 3, 0x0F, 0x800},
                                   {0xF8, 0xF0, 4, 0x07, 0x10000}};

// The upper bound is needed because the four-byte form can carry values up to 0x1FFFFF; surrogates
// have no valid UTF-8 form.
bool scalar_value(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Decodes one UTF-8 character that must fill the whole string; nullopt if malformed.
std::optional<char32_t> decode_whole(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[0]);
    const auto* form =
        std::ranges::find_if(utf8_forms, [&](const Utf8Form& f) { return (b0 & f.mask) == f.tag; });
    // The end test must come first, since form points at no element when nothing matched.
    if (form == std::end(utf8_forms) || s.size() != form->length) return std::nullopt;
    char32_t cp = b0 & form->payload;
    for (std::size_t i = 1; i < form->length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 A7 starts as 2, becomes 0x82, then 0x20A7.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms: C1 81 decodes to 0x41, which is below the 0x80 that needs two bytes.
    if (cp < form->smallest || !scalar_value(cp)) return std::nullopt;
    return cp;
}

TEST(Cp437, EveryCodeIsOneValidPrintableCharacterAndAllDiffer) {
    std::set<std::string> seen;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const std::string_view s = cp437_utf8(static_cast<std::uint8_t>(code));
        const auto cp = decode_whole(s);
        ASSERT_TRUE(cp.has_value()) << "malformed UTF-8";
        EXPECT_FALSE(*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) << "control character";
        // 0 and 32 are both the blank; every other code has a glyph of its own.
        if (code != 0) {
            EXPECT_TRUE(seen.insert(std::string(s)).second) << "duplicate glyph";
        }
    }
    EXPECT_EQ(cp437_utf8(0), " ");
}

TEST(Cp437, KnownGlyphs) {
    struct Case {
        std::uint8_t code;
        std::string_view utf8;
    };
    const Case cases[] = {
        {0, " "},        {1, "\u263A"},   {2, "\u263B"},   {3, "\u2665"},   {7, "\u2022"},   {13, "\u266A"},
        {27, "\u2190"},  {31, "\u25BC"},  {32, " "},       {65, "A"},       {126, "~"},      {127, "\u2302"},
        {128, "\u00C7"}, {130, "\u00E9"}, {155, "\u00A2"}, {158, "\u20A7"}, {176, "\u2591"}, {179, "\u2502"},
        {196, "\u2500"}, {201, "\u2554"}, {219, "\u2588"}, {224, "\u03B1"}, {225, "\u00DF"}, {230, "\u00B5"},
        {236, "\u221E"}, {249, "\u2219"}, {250, "\u00B7"}, {254, "\u25A0"}, {255, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_utf8(c.code), c.utf8) << int(c.code);
}

TEST(Cp437, EveryGlyphMapsBackToItsCode) {
    // Starts at 1 because codes 0 and 32 share the blank, and the way back can name just one of
    // them.
    for (int code = 1; code < 256; ++code) {
        const auto cp = decode_whole(cp437_utf8(static_cast<std::uint8_t>(code)));
        ASSERT_TRUE(cp.has_value());
        EXPECT_EQ(cp437_from_unicode(*cp), std::optional<std::uint8_t>(code)) << code;
    }
    // The blank of code 0 is the ordinary space.
    EXPECT_EQ(cp437_from_unicode(U' '), std::optional<std::uint8_t>(32));
}

TEST(Cp437, CharactersOutsideTheCodePage) {
    struct Case {
        char32_t ch;
        std::optional<std::uint8_t> code;
    };
    // Control characters have no code, although codes 1 to 31 have glyphs. The way back also takes
    // lookalikes: U+03B2 gives 225, whose own glyph is U+00DF, and U+03BC gives 230, whose own is
    // U+00B5.
    const Case cases[] = {
        {U'\0', std::nullopt},     {U'\t', std::nullopt},     {U'\x1B', std::nullopt},
        {U'\x7F', std::nullopt},   {U'\u0085', std::nullopt}, {U'\u009F', std::nullopt},
        {U'\u00C0', std::nullopt}, {U'\u20AC', std::nullopt}, {U'\U0001F600', std::nullopt},
        {U'\uFFFD', std::nullopt}, {U'\u03B2', 225},          {U'\u03BC', 230},
        {U'\u2126', 234},          {U'\u2208', 238},          {U'\u00E9', 130},
        {U'\u00A0', 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp437_from_unicode(c.ch), c.code) << std::hex << std::uint32_t(c.ch);
}

}  // namespace
}  // namespace nilfile::host
