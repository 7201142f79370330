#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "console/key.hpp"

namespace nilfile::host {

// Turns the bytes a terminal sends (ASCII, xterm/VT220/rxvt/Linux console
// escape sequences, UTF-8) into PC keys. Pure: the caller passes the time of
// every read in, so it is tested without a terminal; an unfinished ESC, SS3
// or character is resolved once escape_timeout has passed since its last byte.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration escape_timeout = std::chrono::milliseconds(50);
    static constexpr std::size_t max_sequence = 32;

    // Appends to out the keys that the bytes just read at time now complete.
    void feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::deque<Key>& out);
    // With no new byte: appends what has waited escape_timeout or longer.
    void expire(Clock::time_point now, std::deque<Key>& out);
    // Time until expire() resolves something (zero: now); nullopt: nothing pending.
    std::optional<Clock::duration> time_to_expiry(Clock::time_point now) const;
    // True while a partial sequence or character waits for more bytes.
    bool pending() const { return state_ != State::ground; }
    // Forgets a partial sequence (used when input is discarded).
    void reset();

private:
    enum class State { ground, escape, csi, csi_linux, ss3, utf8, skip };

    void consume(std::uint8_t b, std::deque<Key>& out);
    void ground(std::uint8_t b, std::deque<Key>& out);
    void escape(std::uint8_t b, std::deque<Key>& out);
    void sequence(std::uint8_t b, std::deque<Key>& out);
    void csi_linux(std::uint8_t b, std::deque<Key>& out);
    void utf8(std::uint8_t b, std::deque<Key>& out);
    void skip(std::uint8_t b, std::deque<Key>& out);
    void finish_sequence(std::uint8_t final_byte, std::deque<Key>& out);

    State state_ = State::ground;
    // Parameter and intermediate bytes of the CSI or SS3 sequence being read.
    std::array<std::uint8_t, max_sequence> params_{};
    std::size_t param_count_ = 0;
    // The UTF-8 character being read: code point so far, bytes still missing, and the
    // allowed range of the next byte (see Utf8Lead).
    char32_t code_point_ = 0;
    int utf8_missing_ = 0;
    std::uint8_t next_min_ = 0x80, next_max_ = 0xBF;
    Clock::time_point last_byte_{};
};

}  // namespace nilfile::host
