#include "host/unattended/typed_ahead.hpp"

#include <span>
#include <string>

#include "host/terminal/key_decoder.hpp"

namespace nilfile::host {

TypedAhead::TypedAhead(std::string_view answer, KeyboardHost& keyboard) : keyboard_(keyboard) {
    std::string typed = " ";
    typed += answer;
    typed += '\r';
    // Decoded as a terminal's bytes are, so that the keys are exactly those
    // the same characters typed ahead would give.
    KeyDecoder decoder;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(typed.data());
    decoder.feed(std::span(bytes, typed.size()), KeyDecoder::Clock::now(), keys_);
}

Key TypedAhead::take_key() {
    if (keys_.empty()) return keyboard_.take_key();
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
}

void TypedAhead::discard_keys() {
    keys_.clear();
    keyboard_.discard_keys();
}

}  // namespace nilfile::host
