#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "console/key.hpp"

namespace nilfile::host {

// Turns the bytes a terminal sends into PC keys. Pure: it never reads, blocks or looks
// at a clock; the caller passes the time of every read in, so it is tested without a
// terminal. Typical use in a poll:
//
//     decoder.feed(bytes_just_read, now, queue);   // when a read returned bytes
//     decoder.expire(now, queue);                  // every poll, bytes or not
//     wait at most decoder.time_to_expiry(now) for more input
//
// What becomes of the bytes:
// - Printable ASCII 32-126 is itself, with the scan code of the key that types it on a
//   US PC keyboard ('a' and 'A' 30, '1' and '!' 2, space 57, ...).
// - CR is Enter {13, 28}; LF is Ctrl-Enter {10, 28}; DEL and BS are Backspace {8, 14};
//   Tab is {9, 15}. Other control bytes are their Ctrl keys: code = the byte, scan of the
//   key (Ctrl-C {3, 46}). NUL (Ctrl-@, Ctrl-Space) is the PC's Ctrl-2, the extended key
//   {0, 3}.
// - ESC sequences of xterm, VT220, rxvt and the Linux console, CSI and SS3 forms, with
//   xterm modifier parameters (CSI 1;5C) and rxvt's $ (Shift), ^ (Ctrl) and @ (Ctrl-Shift)
//   finals, become extended keys {0, scan}. Modifiers combine as the PC BIOS does: Alt
//   (or Meta) wins over Ctrl, Ctrl over Shift; Shift does not change cursor-pad keys.
//   Beyond the scan codes of the original keyboard the enhanced keyboard's are used:
//   Shift/Ctrl/Alt-F11 135/137/139, -F12 136/138/140, Ctrl-Up 141, Ctrl-Down 145,
//   Ctrl-Ins 146, Ctrl-Del 147, Alt-Home 151, Alt-Up 152, Alt-PgUp 153, Alt-Left 155,
//   Alt-Right 157, Alt-End 159, Alt-Down 160, Alt-PgDn 161, Alt-Ins 162, Alt-Del 163,
//   Shift-Tab (CSI Z) {0, 15}.
//   CSI 23~ and 24~ are F11 and F12; CSI 25~ 26~ 28~ 29~ 31~ 32~ 33~ 34~ are Shift-F3
//   to Shift-F10 (the rxvt, VT220 and Linux console reading, where Shift-F1 and
//   Shift-F2 send the same bytes as F11 and F12).
//   The application keypad (SS3 M, SS3 j-y) is its Enter, operator and digit keys.
// - ESC + a letter or digit is its Alt key (Alt-A {0, 30}, Alt-1 {0, 120}; capitals as
//   small letters); ESC - and ESC = are Alt-- {0, 130} and Alt-= {0, 131}.
//   ESC + ESC: the first is the Esc key, the second starts afresh. ESC + another control
//   byte, DEL or a non-ASCII byte: Esc, then that byte as itself. ESC + any other
//   printable character is an unknown escape and gives no key.
// - A sequence the decoder does not know is consumed up to and including its final byte
//   and gives no key (bracketed paste markers CSI 200~ / 201~ among them). A control
//   byte inside a sequence ends it unfinished (no key) and is then read as itself.
//   A CSI or SS3 sequence longer than max_sequence bytes is swallowed through its final
//   byte without being stored.
// - UTF-8: a character that code page 437 has is that code with scan 0 (as the PC's
//   Alt+keypad entry gives it): é is 130. Others are ignored. Malformed bytes are
//   dropped; a byte that breaks a character off is read afresh, so the next key survives.
// - Timing: whatever is left unfinished is resolved once escape_timeout has passed
//   since the last byte arrived: a lone ESC is the Esc key {27, 1}; ESC O is Alt-O
//   {0, 24} (the same bytes start an SS3 sequence); anything else is dropped.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration escape_timeout = std::chrono::milliseconds(50);
    static constexpr std::size_t max_sequence = 32;

    // Feeds bytes just read at time now; complete keys are appended to out.
    void feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::deque<Key>& out);
    // With no new byte: resolves what has waited escape_timeout or longer (see above).
    void expire(Clock::time_point now, std::deque<Key>& out);
    // How long until expire() would resolve something (zero when it would now);
    // nullopt when nothing is pending.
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
    // allowed range of the next byte (narrower after some lead bytes, against overlong
    // forms, surrogates and values past U+10FFFF).
    char32_t code_point_ = 0;
    int utf8_missing_ = 0;
    std::uint8_t next_min_ = 0x80, next_max_ = 0xBF;
    Clock::time_point last_byte_{};
};

}  // namespace nilfile::host
