#include "fuzz/terminal_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace nilfile::fuzz {
namespace {

constexpr std::uint8_t bel_byte = 0x07, can_byte = 0x18, esc_byte = 0x1B, del_byte = 0x7F;

std::string at(std::size_t offset, const std::string& what) {
    return what + " at byte " + std::to_string(offset);
}

// Length of the CSI that starts at bytes[start] (ESC [), or 0 when it is broken:
// parameter bytes, then intermediate bytes, then one final byte.
std::size_t csi_length(std::string_view bytes, std::size_t start) {
    std::size_t i = start + 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i == bytes.size() || bytes[i] < 0x40 || bytes[i] > 0x7E) return 0;
    return i + 1 - start;
}

// The multi-byte forms of UTF-8 by their lead bytes: the bits of the lead
// that belong to the code point, and the smallest code point of that length.
struct Utf8Form {
    std::uint8_t first_lead, last_lead;
    std::size_t length;
    std::uint8_t payload;
    char32_t lowest;
};
constexpr Utf8Form utf8_forms[] = {
    {0xC0, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};

const Utf8Form* utf8_form(std::uint8_t lead) {
    for (const Utf8Form& form : utf8_forms)
        if (lead >= form.first_lead && lead <= form.last_lead) return &form;
    return nullptr;
}

bool scalar_value(char32_t code_point) {
    return code_point <= 0x10FFFF && !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

// The piece of the bytes that starts at one offset: its length when it is
// fit for the terminal, otherwise why it is not.
struct Piece {
    std::size_t length = 0;
    std::string unfit;
};

Piece escape_at(std::string_view bytes, std::size_t i) {
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    if (next == 'D') return {2, ""};
    if (next != '[') return {0, at(i, "escape other than a control sequence or an index")};
    const std::size_t length = csi_length(bytes, i);
    if (length == 0) return {0, at(i, "unfinished or malformed control sequence")};
    return {length, ""};
}

Piece beyond_ascii_at(std::string_view bytes, std::size_t i) {
    const Utf8Char c = decode_utf8(bytes, i);
    if (c.length == 0) return {0, at(i, "malformed UTF-8")};
    if (c.code_point <= 0x9F) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c.code_point));
        return {0, at(i, std::string("C1 control ") + name)};
    }
    return {c.length, ""};
}

Piece piece_at(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == esc_byte) return escape_at(bytes, i);
    if (b == bel_byte || b == can_byte || (b >= 0x20 && b < del_byte)) return {1, ""};
    if (b < 0x80) return {0, at(i, "control byte " + std::to_string(b))};
    return beyond_ascii_at(bytes, i);
}

}  // namespace

Utf8Char decode_utf8(std::string_view bytes, std::size_t start) {
    if (start >= bytes.size()) return {};
    const auto lead = static_cast<std::uint8_t>(bytes[start]);
    if (lead < 0x80) return {lead, 1};
    const Utf8Form* form = utf8_form(lead);
    if (form == nullptr || start + form->length > bytes.size()) return {};
    char32_t code_point = lead & form->payload;
    for (std::size_t i = 1; i < form->length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[start + i]);
        if ((next & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < form->lowest || !scalar_value(code_point)) return {};
    return {code_point, form->length};
}

std::string unfit_terminal_bytes(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Piece piece = piece_at(bytes, i);
        if (!piece.unfit.empty()) return std::move(piece.unfit);
        i += piece.length;
    }
    return "";
}

}  // namespace nilfile::fuzz
