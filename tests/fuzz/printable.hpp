#pragma once
// Bytes shown in a target's message: printable ASCII as it is, every other
// byte (and the backslash, so that the form is unambiguous) as \xHH.

#include <cstdio>
#include <string>
#include <string_view>

namespace nilfile::fuzz {

inline std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b < 127 && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

}  // namespace nilfile::fuzz
