#include "fuzz/terminal_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

}  // namespace

Utf8Char decode_utf8(std::string_view bytes, std::size_t start) {
    if (start >= bytes.size()) return {};
    const auto lead = static_cast<std::uint8_t>(bytes[start]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0, lowest = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        lowest = 0x10000;
    } else {
        return {};
    }
    if (start + length > bytes.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[start + i]);
        if ((next & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {};
    return {code_point, length};
}

std::string unfit_terminal_bytes(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == esc_byte) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                const std::size_t length = csi_length(bytes, i);
                if (length == 0) return at(i, "unfinished or malformed control sequence");
                i += length;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == 'D') {
                i += 2;
            } else {
                return at(i, "escape other than a control sequence or an index");
            }
        } else if (b == bel_byte || b == can_byte || (b >= 0x20 && b < del_byte)) {
            ++i;
        } else if (b < 0x80) {
            return at(i, "control byte " + std::to_string(b));
        } else {
            const Utf8Char c = decode_utf8(bytes, i);
            if (c.length == 0) return at(i, "malformed UTF-8");
            if (c.code_point <= 0x9F) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c.code_point));
                return at(i, std::string("C1 control ") + name);
            }
            i += c.length;
        }
    }
    return "";
}

}  // namespace nilfile::fuzz
