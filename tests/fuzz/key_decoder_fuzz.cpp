// Fuzz target: the key decoder over any bytes, cut into reads anywhere.
//
// The input is a plan: [cut count] [control byte choice] then, per cut, the
// length of a read and the time since the last byte before it, and then the
// terminal's bytes (what the cuts leave over is the last read).
//
// Properties:
// - How the bytes are cut into reads does not change the keys: one read, one
//   read per byte, the plan's reads all at one moment (with the host's poll
//   in between) and the plan's reads spread out in time, every one less than
//   the escape timeout after the last byte, give the same keys.
// - time_to_expiry() and expire() agree: nothing is resolved before the time
//   it names, and once it has passed nothing is left pending.
// - Every key is one a PC keyboard gives (see well_formed), and there are
//   never more keys than bytes.
// - A control byte other than ESC is never swallowed: whatever came before
//   it, it gives its own key, after at most one Esc key, and nothing is left
//   pending.
// - After reset(), and after the timeout has resolved what was pending, the
//   decoder reads what follows as a new one does.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "console/key.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/property.hpp"
#include "host/terminal/key_decoder.hpp"

namespace {

using nilfile::Key;
using nilfile::fuzz::check;
using nilfile::fuzz::FuzzInput;
using nilfile::host::KeyDecoder;
using Clock = KeyDecoder::Clock;
using Keys = std::deque<Key>;
using Bytes = std::span<const std::uint8_t>;

constexpr Clock::duration decoder_timeout = KeyDecoder::escape_timeout;
// Any moment will do; one far from the clock's zero keeps a decoder that has
// never seen a byte from looking as if its last byte had just come.
const Clock::time_point start_time = Clock::time_point{} + std::chrono::hours(24);
const Clock::time_point long_after = start_time + std::chrono::seconds(10);

constexpr Key esc_key{27, 1};

// The control bytes that are never part of a sequence: C0 without ESC, and DEL.
constexpr std::uint8_t control_bytes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31, 127};

struct Read {
    Bytes bytes;
    Clock::duration since_last_byte;  // always less than the escape timeout
};

struct Plan {
    Bytes bytes;
    std::vector<Read> reads;
    std::uint8_t control = 0;
};

Plan read_plan(FuzzInput& input) {
    const int cuts = input.number(0, 31);
    Plan plan;
    plan.control = control_bytes[input.byte() % std::size(control_bytes)];
    std::vector<std::pair<std::size_t, Clock::duration>> cut_plan;
    for (int i = 0; i < cuts; ++i) {
        const std::size_t length = input.byte();
        const std::uint8_t wait = input.byte();
        // 255 is the last moment before the timeout, the edge a slow terminal hits.
        const Clock::duration since =
            wait == 255 ? decoder_timeout - Clock::duration(1) : decoder_timeout * wait / 256;
        cut_plan.emplace_back(length, since);
    }
    plan.bytes = input.rest();
    Bytes left = plan.bytes;
    for (const auto& [length, since] : cut_plan) {
        const Bytes piece = left.first(std::min(length, left.size()));
        left = left.subspan(piece.size());
        plan.reads.push_back({piece, since});
    }
    plan.reads.push_back({left, Clock::duration::zero()});
    return plan;
}

std::string describe(const Keys& keys) {
    std::string text;
    for (const Key& key : keys) {
        text += '{';
        text += std::to_string(key.code);
        text += ',';
        text += std::to_string(key.scan);
        text += "} ";
    }
    return text.empty() ? "no keys" : text;
}

std::string mismatch(const char* feeding, const Keys& got, const Keys& wanted,
                     const char* reference = "in one read") {
    return std::string(feeding) + " gave " + describe(got) + "\n  " + reference + ": " + describe(wanted);
}

// Scan codes of the keys that have no character code: the cursor pad and
// function keys, Alt combinations and the few Ctrl keys of the PC that are
// extended (Ctrl-2, Shift-Tab), on the enhanced keyboard.
bool extended_scan(std::uint8_t scan) {
    static constexpr struct {
        std::uint8_t first, last;
    } utf8_ranges[] = {
        {3, 3},                              // Ctrl-2
        {15, 25},   {30, 38},   {44, 50},    // Shift-Tab, Alt letters
        {59, 68},                            // F1-F10
        {71, 73},   {75, 75},   {77, 77},    // Home Up PgUp, Left, Right
        {79, 113},                           // End Down PgDn Ins Del, modified F1-F10
        {115, 141},                          // Ctrl pad keys, Alt digits, F11/F12, Ctrl-Up
        {145, 147}, {151, 153}, {155, 155},  // Ctrl-Down/Ins/Del, Alt pad keys
        {157, 157}, {159, 163},
    };
    return std::any_of(std::begin(utf8_ranges), std::end(utf8_ranges),
                       [scan](const auto& r) { return scan >= r.first && scan <= r.last; });
}

// A key is one of three kinds: extended (code 0, a known scan), typed on the
// main block (an ASCII code below DEL with the scan of a main-block key:
// Esc 1 to Space 57), or a character entered by its code (scan 0, as a UTF-8
// character arrives): then never printable ASCII, which always comes as itself.
bool well_formed(const Key& key) {
    if (key.code == 0) return extended_scan(key.scan);
    if (key.scan != 0) return key.code < 127 && key.scan <= 57;
    return key.code < 32 || key.code > 126;
}

// What expire() may do at now, given the time of the last byte: nothing
// before the timeout, everything once it has passed.
void expire_checked(KeyDecoder& decoder, Clock::time_point last_byte, Clock::time_point now, Keys& keys) {
    const auto wait = decoder.time_to_expiry(now);
    check(wait.has_value() == decoder.pending(),
          [] { return std::string("time_to_expiry disagrees with pending"); });
    if (wait) {
        const auto wanted = std::max(Clock::duration::zero(), last_byte + decoder_timeout - now);
        check(*wait == wanted, [&] {
            return "time_to_expiry " + std::to_string(wait->count()) + " ns, wanted " +
                   std::to_string(wanted.count());
        });
    }
    const std::size_t before = keys.size();
    decoder.expire(now, keys);
    if (now - last_byte < decoder_timeout) {
        check(keys.size() == before, [&] { return "expire before the timeout gave " + describe(keys); });
    } else {
        check(!decoder.pending(), [] { return std::string("still pending after the timeout"); });
    }
}

Keys in_one_read(const Plan& plan) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(plan.bytes, start_time, keys);
    expire_checked(decoder, start_time, long_after, keys);
    return keys;
}

Keys one_read_per_byte(const Plan& plan) {
    KeyDecoder decoder;
    Keys keys;
    for (std::size_t i = 0; i < plan.bytes.size(); ++i) {
        decoder.feed(plan.bytes.subspan(i, 1), start_time, keys);
        decoder.expire(start_time, keys);
    }
    expire_checked(decoder, start_time, long_after, keys);
    return keys;
}

// After whatever the decoder has read so far, the control byte comes through.
void control_comes_through(const KeyDecoder& decoder, std::uint8_t control, Clock::time_point now) {
    KeyDecoder fresh;
    Keys alone;
    fresh.feed(Bytes(&control, 1), now, alone);
    check(alone.size() == 1 && !fresh.pending(),
          [&] { return "control byte " + std::to_string(control) + " on its own gave " + describe(alone); });
    KeyDecoder probe = decoder;
    Keys keys;
    probe.feed(Bytes(&control, 1), now, keys);
    const bool one = keys.size() == 1 && keys[0] == alone[0];
    const bool after_esc = keys.size() == 2 && keys[0] == esc_key && keys[1] == alone[0];
    check((one || after_esc) && !probe.pending(), [&] {
        return "control byte " + std::to_string(control) + " after earlier bytes gave " + describe(keys) +
               (probe.pending() ? " and left something pending" : "");
    });
}

Keys reads_at_one_moment(const Plan& plan) {
    KeyDecoder decoder;
    Keys keys;
    for (const Read& read : plan.reads) {
        decoder.expire(start_time, keys);  // the host's poll between reads
        decoder.feed(read.bytes, start_time, keys);
        control_comes_through(decoder, plan.control, start_time);
    }
    expire_checked(decoder, start_time, long_after, keys);
    return keys;
}

Keys reads_spread_in_time(const Plan& plan) {
    KeyDecoder decoder;
    Keys keys;
    Clock::time_point last_byte = start_time, now = start_time;
    for (const Read& read : plan.reads) {
        // An empty read is no byte, so the wait counts from the last real one;
        // the clock never runs backwards.
        now = std::max(now, last_byte + read.since_last_byte);
        expire_checked(decoder, last_byte, now, keys);
        decoder.feed(read.bytes, now, keys);
        if (!read.bytes.empty()) last_byte = now;
        expire_checked(decoder, last_byte, now, keys);
    }
    // Exactly at the timeout: the earliest moment it has passed.
    expire_checked(decoder, last_byte, last_byte + decoder_timeout, keys);
    return keys;
}

// The plan's first read, then reset() or the timeout, then the rest.
void starts_afresh(const Plan& plan) {
    const Bytes first = plan.reads.front().bytes, rest = plan.bytes.subspan(first.size());
    Keys wanted;
    KeyDecoder fresh;
    fresh.feed(rest, start_time, wanted);
    fresh.expire(long_after, wanted);
    for (const bool by_reset : {true, false}) {
        KeyDecoder decoder;
        Keys ignored, keys;
        decoder.feed(first, start_time, ignored);
        if (by_reset)
            decoder.reset();
        else
            decoder.expire(start_time + decoder_timeout, ignored);
        decoder.feed(rest, start_time + decoder_timeout, keys);
        decoder.expire(long_after, keys);
        check(keys == wanted, [&] {
            return mismatch(by_reset ? "the rest after reset()" : "the rest after the timeout", keys, wanted,
                            "on a new decoder");
        });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(Bytes(data, size));
    const Plan plan = read_plan(input);

    const Keys wanted = in_one_read(plan);
    for (const Key& key : wanted)
        check(well_formed(key), [&] { return "malformed key in " + describe(wanted); });
    check(wanted.size() <= plan.bytes.size(),
          [&] { return std::to_string(plan.bytes.size()) + " bytes gave more keys: " + describe(wanted); });

    const Keys per_byte = one_read_per_byte(plan);
    check(per_byte == wanted, [&] { return mismatch("one read per byte", per_byte, wanted); });
    const Keys at_once = reads_at_one_moment(plan);
    check(at_once == wanted, [&] { return mismatch("the planned reads at one moment", at_once, wanted); });
    const Keys spread = reads_spread_in_time(plan);
    check(spread == wanted, [&] { return mismatch("the planned reads spread in time", spread, wanted); });
    starts_afresh(plan);
    return 0;
}
