/*
 * Feeds terminal byte strings to a key decoder and compares the keys that come out, each a pair of
 * code and scan. Driver keeps one decoder and returns the keys of each call separately, so a test
 * can see which read or timeout produced them. A table covers complete input in a single read;
 * later tests cover split reads, the 50 ms timeout, reset and sequences past the length limit.
 * Bytes that may still grow into a sequence stay in the decoder until more bytes, expire or reset
 * settle them.
 */
#include "host/terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace nilfile {
// Readable failures: {code,scan}.
inline void PrintTo(const Key& k, std::ostream* os) {
    *os << '{' << int(k.code) << ',' << int(k.scan) << '}';
}
}  // namespace nilfile

namespace nilfile::host {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;
using Keys = std::vector<Key>;

// Every time handed to the decoder is counted from this fixed point, so the tests never sleep and
// the limits can be checked to the millisecond.
const Clock::time_point t0 = Clock::time_point{} + 1000s;

// An extended key has code 0 and is told apart by its scan alone: ext(72) is the up arrow, while
// key('H', 72) would be a different key.
constexpr Key ext(std::uint8_t scan) { return {0, scan}; }
constexpr Key key(std::uint8_t code, std::uint8_t scan) { return {code, scan}; }

// Drives a decoder with byte strings at given times and collects every key.
class Driver {
public:
    // The queue is new for each call, so the result holds only what these bytes completed. The
    // cast is needed because the decoder takes unsigned bytes, and values from 0x80 up may be
    // negative as char.
    Keys feed(std::string_view bytes, Clock::time_point at) {
        std::deque<Key> out;
        decoder.feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at, out);
        return {out.begin(), out.end()};
    }
    // Plays the passing of time: the decoder settles unfinished input only when it is told the
    // time here, and an empty result means that nothing was due.
    Keys expire(Clock::time_point at) {
        std::deque<Key> out;
        decoder.expire(at, out);
        return {out.begin(), out.end()};
    }
    // Public so that tests can also ask for pending input and the time left, or reset the decoder,
    // between calls.
    KeyDecoder decoder;
};

// No timeout follows the read, so input that ends in the middle of a sequence gives only the keys
// completed before it.
Keys decode_at_once(std::string_view bytes) {
    Driver d;
    return d.feed(bytes, t0);
}

// One row of the table: the bytes of a single read and exactly the keys they must give, in order.
struct Case {
    const char* what;
    // A view made from a plain literal ends at the first NUL, so the Ctrl-@ row gives its length
    // explicitly. Some literals are split because a hex escape takes every hex digit that follows:
    // "\x1b" directly followed by "a" would be read as the single escape 0x1ba.
    std::string_view bytes;
    // In the xterm forms the second parameter is one plus the modifier bits: Shift 1, Alt 2, Ctrl
    // 4, Meta 8. So 6 is Ctrl with Shift and gives the Ctrl code 116 for the right arrow, while 7
    // is Ctrl with Alt and gives the Alt code 157.
    Keys keys;
};

// Every case is complete: nothing may be left pending after it.
const Case key_cases[] = {
    // Cursor pad, CSI and SS3 forms
    {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
    {"CSI Home End", "\x1b[H\x1b[F", {ext(71), ext(79)}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
    {"SS3 Home End", "\x1bOH\x1bOF", {ext(71), ext(79)}},
    {"CSI 1 parameter is no modifier", "\x1b[1A\x1b[1;1B", {ext(72), ext(80)}},
    {"CSI n~ pad",
     "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81), ext(71), ext(79)}},
    // Function keys
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
    {"xterm CSI F1-F4", "\x1b[P\x1b[1Q\x1b[R\x1b[S", {ext(59), ext(60), ext(61), ext(62)}},
    {"VT220/rxvt F1-F5",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {ext(59), ext(60), ext(61), ext(62), ext(63)}},
    {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {ext(64), ext(65), ext(66), ext(67), ext(68)}},
    {"F11 F12", "\x1b[23~\x1b[24~", {ext(133), ext(134)}},
    {"Linux console F1-F5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {ext(59), ext(60), ext(61), ext(62), ext(63)}},
    {"Linux console unknown", "\x1b[[Zx", {key('x', 45)}},
    // xterm modifiers
    {"Ctrl-arrows", "\x1b[1;5C\x1b[1;5D\x1b[1;5A\x1b[1;5B", {ext(116), ext(115), ext(141), ext(145)}},
    {"Ctrl-Home End", "\x1b[1;5H\x1b[1;5F", {ext(119), ext(117)}},
    {"Ctrl-PgUp PgDn", "\x1b[5;5~\x1b[6;5~", {ext(132), ext(118)}},
    {"Ctrl-Ins Del", "\x1b[2;5~\x1b[3;5~", {ext(146), ext(147)}},
    {"Shift leaves the pad alone",
     "\x1b[1;2A\x1b[1;2H\x1b[5;2~\x1b[3;2~",
     {ext(72), ext(71), ext(73), ext(83)}},
    {"Alt-pad",
     "\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D\x1b[1;3H\x1b[1;3F",
     {ext(152), ext(160), ext(157), ext(155), ext(151), ext(159)}},
    {"Alt-PgUp PgDn Ins Del",
     "\x1b[5;3~\x1b[6;3~\x1b[2;3~\x1b[3;3~",
     {ext(153), ext(161), ext(162), ext(163)}},
    {"combinations: Alt over Ctrl over Shift; Meta is Alt",
     "\x1b[1;6C\x1b[1;7C\x1b[1;4D\x1b[1;9C",
     {ext(116), ext(157), ext(155), ext(157)}},
    {"Shift-F1-F4 CSI", "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S", {ext(84), ext(85), ext(86), ext(87)}},
    {"Ctrl-F1 Alt-F1 Alt-F4", "\x1b[1;5P\x1b[1;3P\x1b[1;3S", {ext(94), ext(104), ext(107)}},
    {"modified n~ function keys",
     "\x1b[15;2~\x1b[21;2~\x1b[15;5~\x1b[21;5~\x1b[17;3~\x1b[21;3~",
     {ext(88), ext(93), ext(98), ext(103), ext(109), ext(113)}},
    {"modified F11 F12",
     "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {ext(135), ext(136), ext(137), ext(138), ext(139), ext(140)}},
    {"old xterm SS3 modifiers", "\x1bO2P\x1bO5C\x1bO1;5D", {ext(84), ext(116), ext(115)}},
    // rxvt, VT220 and Linux console forms
    {"shifted F3-F10 as F13-F20",
     "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
     {ext(86), ext(87), ext(88), ext(89), ext(90), ext(91), ext(92), ext(93)}},
    {"rxvt Ctrl pad",
     "\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[2^\x1b[3^",
     {ext(132), ext(118), ext(119), ext(117), ext(146), ext(147)}},
    {"rxvt Shift pad", "\x1b[2$\x1b[3$\x1b[5$\x1b[7$", {ext(82), ext(83), ext(73), ext(71)}},
    {"rxvt Ctrl F keys",
     "\x1b[11^\x1b[15^\x1b[21^\x1b[23^\x1b[24^",
     {ext(94), ext(98), ext(103), ext(137), ext(138)}},
    {"rxvt Shift F11 F12", "\x1b[23$\x1b[24$", {ext(135), ext(136)}},
    {"rxvt Ctrl-Shift is Ctrl", "\x1b[25^\x1b[34^\x1b[11@\x1b[5@", {ext(96), ext(103), ext(94), ext(132)}},
    {"rxvt shifted arrows", "\x1b[a\x1b[b\x1b[c\x1b[d", {ext(72), ext(80), ext(77), ext(75)}},
    {"rxvt Ctrl-arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {ext(141), ext(145), ext(116), ext(115)}},
    {"Shift-Tab", "\x1b[Z", {ext(15)}},
    {"application keypad",
     "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOm\x1bOn\x1bOj\x1bOo\x1bOX",
     {key(13, 28), key('0', 11), key('9', 10), key('+', 13), key('-', 12), key('.', 52), key('*', 9),
      key('/', 53), key('=', 13)}},
    // Alt keys
    {"Alt top row", "\x1bq\x1bw\x1bp", {ext(16), ext(17), ext(25)}},
    {"Alt middle row",
     "\x1b"
     "a\x1bs\x1bl",
     {ext(30), ext(31), ext(38)}},
    {"Alt bottom row",
     "\x1bz\x1b"
     "b\x1bm",
     {ext(44), ext(48), ext(50)}},
    {"Alt capitals as small letters",
     "\x1bQ\x1b"
     "A\x1bZ\x1bM",
     {ext(16), ext(30), ext(44), ext(50)}},
    {"Alt digits",
     "\x1b"
     "1\x1b"
     "2\x1b"
     "9\x1b"
     "0",
     {ext(120), ext(121), ext(128), ext(129)}},
    {"Alt - and =", "\x1b-\x1b=", {ext(130), ext(131)}},
    {"ESC ESC: the first is Esc", "\x1b\x1b[A", {key(27, 1), ext(72)}},
    {"ESC and a control byte", "\x1b\r\x1b\x7f", {key(27, 1), key(13, 28), key(27, 1), key(8, 14)}},
    {"ESC and a UTF-8 character", "\x1b\xc3\xa9", {key(27, 1), key(130, 0)}},
    {"ESC and other printable: unknown", "\x1b,\x1b \x1b~x", {key('x', 45)}},
    // Control bytes
    {"Ctrl letters", "\x01\x03\x1a", {key(1, 30), key(3, 46), key(26, 44)}},
    {"Ctrl-@ is the extended Ctrl-2", std::string_view("\0", 1), {ext(3)}},
    {"Ctrl punctuation", "\x1c\x1d\x1e\x1f", {key(28, 43), key(29, 27), key(30, 7), key(31, 12)}},
    {"Backspace from DEL and BS", "\x7f\x08", {key(8, 14), key(8, 14)}},
    {"Tab Enter Ctrl-Enter", "\t\r\n", {key(9, 15), key(13, 28), key(10, 28)}},
    // Printable ASCII
    {"letters", "aA", {key('a', 30), key('A', 30)}},
    {"digits and shifted digits", "1!0)", {key('1', 2), key('!', 2), key('0', 11), key(')', 11)}},
    {"punctuation", " ~\\|/", {key(' ', 57), key('~', 41), key('\\', 43), key('|', 43), key('/', 53)}},
    // UTF-8
    {"UTF-8 in the code page", "\xc3\xa9\xc3\x87\xe2\x96\x91", {key(130, 0), key(128, 0), key(176, 0)}},
    {"UTF-8 symbols of low codes", "\xe2\x98\xba\xe2\x8c\x82", {key(1, 0), key(127, 0)}},
    {"UTF-8 no-break space", "\xc2\xa0", {key(255, 0)}},
    {"UTF-8 outside the code page", "x\xe2\x82\xac\xf0\x9f\x98\x80y", {key('x', 45), key('y', 21)}},
    // Malformed UTF-8 never swallows the next key
    {"stray continuation",
     "\x80\xbf"
     "a",
     {key('a', 30)}},
    {"lead byte then ASCII",
     "\xc3"
     "a",
     {key('a', 30)}},
    {"lead byte then ESC sequence", "\xc3\x1b[A", {ext(72)}},
    {"lead byte then lead byte", "\xe2\xc3\xa9", {key(130, 0)}},
    {"truncated three-byte",
     "\xe2\x96"
     "a",
     {key('a', 30)}},
    {"overlong forms",
     "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf"
     "a",
     {key('a', 30)}},
    {"surrogate",
     "\xed\xa0\x80"
     "a",
     {key('a', 30)}},
    {"beyond U+10FFFF",
     "\xf4\x90\x80\x80\xf5\x80"
     "a",
     {key('a', 30)}},
    {"never-valid bytes",
     "\xfe\xff"
     "a",
     {key('a', 30)}},
    // Unknown sequences are consumed whole and give no key
    {"bracketed paste markers", "\x1b[200~hi\x1b[201~", {key('h', 35), key('i', 23)}},
    {"unknown number", "\x1b[99~\x1b[0~\x1b[~x", {key('x', 45)}},
    {"private and intermediate bytes", "\x1b[?1;2c\x1b[1 q\x1b[>5Ax", {key('x', 45)}},
    {"three parameters", "\x1b[1;2;3A\x1b[27;5;13~x", {key('x', 45)}},
    {"first field not 1", "\x1b[2;5C\x1b[3P\x1b[2a\x1b[5;5^x", {key('x', 45)}},
    {"keypad centre and unknown finals", "\x1b[E\x1b[G\x1b[q\x1bOz\x1bO5Mx", {key('x', 45)}},
    {"'$' after non-digits is an intermediate", "\x1b[?2$px", {key('x', 45)}},
    // A control byte breaks a sequence off and counts as itself
    {"control inside CSI", "\x1b[1;\r", {key(13, 28)}},
    {"ESC inside CSI", "\x1b[1;\x1b[B", {ext(80)}},
    {"ESC inside SS3", "\x1bO\x1bOP", {ext(59)}},
    {"ESC inside Linux form", "\x1b[[\x1b[[A", {ext(59)}},
    {"non-ASCII inside CSI", "\x1b[1\xc3\xa9", {key(130, 0)}},
};

TEST(KeyDecoder, BytesBecomeKeys) {
    for (const Case& c : key_cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        // Sequences without a meaning give no key, so many rows end in an ordinary letter: its key
        // shows that the sequence was consumed up to its end and no further.
        EXPECT_EQ(d.feed(c.bytes, t0), c.keys);
        EXPECT_FALSE(d.decoder.pending());
        // With nothing pending there is no deadline at all, which is different from a deadline of
        // zero.
        EXPECT_EQ(d.decoder.time_to_expiry(t0), std::nullopt);
    }
}

// However the bytes of a run of keys are cut into reads, the keys are the same.
TEST(KeyDecoder, SequencesSplitAcrossReadsAreJoined) {
    // The inputs mix CSI, SS3, Linux console, rxvt, Alt and UTF-8 forms, because each can be cut
    // at a different point of its own grammar.
    const std::string_view inputs[] = {
        "\x1b[1;5C",
        "\x1bOP",
        "\x1b[[A",
        "\x1b[24;2~",
        "\x1b[5^",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): "\x1b" "a" is one input
        "\x1b"
        "a",
        "\xc3\xa9",
        "\xf0\x9f\x98\x80z",
        "\x1b\x1b[B",
        "\x1b[200~x\x1b[201~",
        "\x1bO5C\xe2\x96\x91",
    };
    for (std::string_view in : inputs) {
        // The expected keys come from the decoder itself, so this test proves only that cutting
        // changes nothing; whether the keys are right is checked by the table above.
        const Keys whole = decode_at_once(in);
        for (std::size_t i = 0; i <= in.size(); ++i) {
            // Both cuts may fall at either end or together, so empty reads are covered too. The
            // three bytes of "\x1bOP" have four cut positions and thus ten pairs.
            for (std::size_t j = i; j <= in.size(); ++j) {
                // PrintToString writes control bytes as escapes, so that a failure message does
                // not send raw sequences to the terminal.
                SCOPED_TRACE(testing::Message() << '"' << testing::PrintToString(std::string(in))
                                                << "\" cut at " << i << ", " << j);
                Driver d;
                Keys got = d.feed(in.substr(0, i), t0);
                // Reads are 20 ms apart, less than the 50 ms after which a partial sequence would
                // be settled.
                for (const Key& k : d.feed(in.substr(i, j - i), t0 + 20ms)) got.push_back(k);
                for (const Key& k : d.feed(in.substr(j), t0 + 40ms)) got.push_back(k);
                EXPECT_EQ(got, whole);
                EXPECT_FALSE(d.decoder.pending());
            }
        }
    }
}

TEST(KeyDecoder, LoneEscIsEscOnlyAfterTheTimeout) {
    Driver d;
    EXPECT_EQ(d.feed("\x1b", t0), Keys{});
    EXPECT_TRUE(d.decoder.pending());
    // The whole timeout remains at the moment the byte arrives.
    EXPECT_EQ(d.decoder.time_to_expiry(t0), std::optional<Clock::duration>(50ms));
    EXPECT_EQ(d.expire(t0 + 49ms), Keys{});
    EXPECT_EQ(d.decoder.time_to_expiry(t0 + 49ms), std::optional<Clock::duration>(1ms));
    // A deadline that has passed is reported as zero, not as -30 ms. Asking does not settle
    // anything either: the Esc is still there for the next line.
    EXPECT_EQ(d.decoder.time_to_expiry(t0 + 80ms), std::optional<Clock::duration>(0ms));
    // The limit is inclusive: nothing at 49 ms, the key at exactly 50 ms.
    EXPECT_EQ(d.expire(t0 + 50ms), Keys{key(27, 1)});
    EXPECT_FALSE(d.decoder.pending());
    EXPECT_EQ(d.decoder.time_to_expiry(t0 + 50ms), std::nullopt);
    // The Esc was handed out once and must not come again at a later expiry.
    EXPECT_EQ(d.expire(t0 + 200ms), Keys{});
}

TEST(KeyDecoder, EscFollowedInTimeStartsASequence) {
    Driver d;
    d.feed("\x1b", t0);
    // An expiry call that comes too early must leave the ESC waiting, or the bytes below would
    // turn into ordinary keys.
    EXPECT_EQ(d.expire(t0 + 30ms), Keys{});
    EXPECT_EQ(d.feed("[A", t0 + 49ms), Keys{ext(72)});
    // The ESC went into the arrow key, so no late Esc may follow it.
    EXPECT_EQ(d.expire(t0 + 500ms), Keys{});
}

TEST(KeyDecoder, BytesAfterAnExpiredEscAreOrdinaryKeys) {
    Driver d;
    d.feed("\x1b", t0);
    EXPECT_EQ(d.expire(t0 + 60ms), Keys{key(27, 1)});
    // Once Esc has been given, the same two bytes that would have completed an arrow are a bracket
    // and a capital A. The outer parentheses keep the comma between the two keys from splitting
    // the macro's arguments.
    EXPECT_EQ(d.feed("[A", t0 + 70ms), (Keys{key('[', 26), key('A', 30)}));
}

TEST(KeyDecoder, TimeoutRunsFromTheLastByte) {
    Driver d;
    d.feed("\x1b", t0);
    d.feed("[1;", t0 + 40ms);
    // Counted from the ESC, the time would have been up at 50 ms. The bytes read at 40 ms move the
    // deadline to 90 ms, which leaves 30 ms here.
    EXPECT_EQ(d.expire(t0 + 60ms), Keys{});
    EXPECT_EQ(d.decoder.time_to_expiry(t0 + 60ms), std::optional<Clock::duration>(30ms));
    EXPECT_EQ(d.feed("5C", t0 + 80ms), Keys{ext(116)});
}

TEST(KeyDecoder, EmptyReadDoesNotRestartTheTimeout) {
    Driver d;
    d.feed("\x1b", t0);
    d.feed("", t0 + 40ms);
    // Had the empty read at 40 ms counted as input, the deadline would be 90 ms and this call
    // would give nothing.
    EXPECT_EQ(d.expire(t0 + 50ms), Keys{key(27, 1)});
}

// What an unfinished sequence turns into once its time is up.
TEST(KeyDecoder, UnfinishedInputAtTheTimeout) {
    struct Expiry {
        const char* what;
        std::string_view bytes;
        // Only the keys given by the expiry itself. In the last row a and b already came out of
        // the read, so just the Esc is listed.
        Keys at_timeout;
    };
    // ESC O is both the start of an SS3 sequence and Alt-O, and only the timeout decides for the
    // latter. ESC [ has no such second reading here and gives no key.
    const Expiry cases[] = {
        {"ESC O is Alt-O", "\x1bO", {ext(24)}},
        {"ESC [ is dropped", "\x1b[", {}},
        {"unfinished CSI is dropped", "\x1b[1;5", {}},
        {"unfinished SS3 is dropped", "\x1bO5", {}},
        {"unfinished Linux form is dropped", "\x1b[[", {}},
        {"partial UTF-8 is dropped", "\xe2\x96", {}},
        {"keys before the rest survive", "ab\x1b", {key(27, 1)}},
    };
    for (const Expiry& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        d.feed(c.bytes, t0);
        EXPECT_TRUE(d.decoder.pending());
        EXPECT_EQ(d.expire(t0 + 50ms), c.at_timeout);
        // The letter fed next is also the final byte of a cursor key, so leftovers of the
        // unfinished CSI rows would show up as an arrow instead of a capital C.
        EXPECT_FALSE(d.decoder.pending());
        // The decoder starts afresh: the next byte is an ordinary key.
        EXPECT_EQ(d.feed("C", t0 + 60ms), Keys{key('C', 46)});
    }
}

TEST(KeyDecoder, ResetForgetsAPartialSequence) {
    Driver d;
    d.feed("\x1b[1;5", t0);
    // A reset has no queue to write to: the partial sequence is discarded, not turned into keys.
    d.decoder.reset();
    EXPECT_FALSE(d.decoder.pending());
    EXPECT_EQ(d.decoder.time_to_expiry(t0), std::nullopt);
    // If the bytes had been kept, this C would complete Ctrl-right, ext(116).
    EXPECT_EQ(d.feed("C", t0), Keys{key('C', 46)});
}

// A sequence is kept up to 32 bytes; a longer one is swallowed to its final byte.
TEST(KeyDecoder, OverLongSequences) {
    // Two bytes of introducer, 26 zeros and the four of "1;5C" make exactly 32. Leading zeros do
    // not change the parameter's value, so this is still Ctrl-right.
    const std::string at_limit = "\x1b[" + std::string(26, '0') + "1;5C";
    ASSERT_EQ(at_limit.size(), KeyDecoder::max_sequence);
    EXPECT_EQ(decode_at_once(at_limit), Keys{ext(116)});

    // One more zero makes 33 bytes. The sequence would mean the same key but gives none, and the x
    // shows that swallowing stops at the final C.
    const std::string past_limit = "\x1b[" + std::string(27, '0') + "1;5C";
    EXPECT_EQ(decode_at_once(past_limit + "x"), Keys{key('x', 45)});

    std::string huge = "\x1b[";
    // Grows the sequence to 10002 bytes, far past what is kept.
    for (int i = 0; i < 5000; ++i) huge += "1;";
    EXPECT_EQ(decode_at_once(huge + "A" + "x"), Keys{key('x', 45)});
    // The limit holds for SS3 sequences as well: everything up to the P is swallowed.
    EXPECT_EQ(decode_at_once("\x1bO" + std::string(100, '5') + "Px"), Keys{key('x', 45)});
    // A control byte still breaks an over-long sequence off and counts as itself.
    EXPECT_EQ(decode_at_once(huge + "\r"), Keys{key(13, 28)});

    // Split over reads, and left unfinished until the timeout.
    Driver d;
    d.feed(huge, t0);
    // The decoder must remember between reads that it is swallowing; otherwise these bytes would
    // come out as typed digits and semicolons.
    EXPECT_EQ(d.feed("1;1;1A", t0 + 10ms), Keys{});
    EXPECT_FALSE(d.decoder.pending());
    d.feed(huge, t0 + 20ms);
    // An over-long sequence counts as pending although it can no longer give a key, so a missing
    // final byte is still ended by the timeout.
    EXPECT_TRUE(d.decoder.pending());
    // The last bytes came at 20 ms, so the time is up at 70 ms, and the rest is dropped without a
    // key.
    EXPECT_EQ(d.expire(t0 + 70ms), Keys{});
    EXPECT_FALSE(d.decoder.pending());
}

}  // namespace
}  // namespace nilfile::host
