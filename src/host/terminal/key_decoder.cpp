#include "host/terminal/key_decoder.hpp"

#include <algorithm>
#include <string_view>

#include "host/terminal/cp437.hpp"

namespace nilfile::host {
namespace {

constexpr std::uint8_t esc_byte = 0x1B;
constexpr Key esc_key{27, 1};

// The longest parameter string kept: ESC, introducer and final byte make up the rest.
constexpr std::size_t max_params = KeyDecoder::max_sequence - 3;

// Scan codes of the US PC keyboard for the characters its keys type, shifted or not.
constexpr std::array<std::uint8_t, 128> ascii_scans = [] {
    std::array<std::uint8_t, 128> t{};
    auto row = [&t](std::string_view keys, std::string_view shifted, std::uint8_t first) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            t[static_cast<unsigned char>(keys[i])] = static_cast<std::uint8_t>(first + i);
            t[static_cast<unsigned char>(shifted[i])] = static_cast<std::uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 2);
    row("qwertyuiop[]", "QWERTYUIOP{}", 16);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
    row("\\zxcvbnm,./", "|ZXCVBNM<>?", 43);
    t[' '] = 57;
    return t;
}();

// The key of a byte below 128 other than ESC.
Key plain_key(std::uint8_t b) {
    switch (b) {
        case 0: return {0, 3};  // Ctrl-@: the PC's Ctrl-2, an extended key
        case 8:
        case 127: return {8, 14};
        case 9: return {9, 15};
        case 10: return {10, 28};
        case 13: return {13, 28};
        case 28: return {28, 43};
        case 29: return {29, 27};
        case 30: return {30, 7};
        case 31: return {31, 12};
        default: break;
    }
    if (b < 32) return {b, ascii_scans['a' + b - 1]};
    return {b, ascii_scans[b]};
}

std::optional<Key> alt_key(std::uint8_t b) {
    if (b >= '1' && b <= '9') return Key{0, static_cast<std::uint8_t>(120 + (b - '1'))};
    if (b == '0') return Key{0, 129};
    if (b == '-') return Key{0, 130};
    if (b == '=') return Key{0, 131};
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return Key{0, ascii_scans[b]};
    return std::nullopt;
}

// Modifier bits as xterm encodes them in a parameter (value - 1).
constexpr unsigned shift_bit = 1, alt_bit = 2, ctrl_bit = 4, meta_bit = 8;

// Which modified form of a key the PC gives: Alt (or Meta) wins over Ctrl, Ctrl over Shift.
enum class Strongest { none, shift, ctrl, alt };

Strongest strongest(unsigned mods) {
    if (mods & (alt_bit | meta_bit)) return Strongest::alt;
    if (mods & ctrl_bit) return Strongest::ctrl;
    if (mods & shift_bit) return Strongest::shift;
    return Strongest::none;
}

enum class Pad { up, down, left, right, home, end, page_up, page_down, insert, del };

// Scan codes of a cursor-pad key: plain (and shifted), with Ctrl, with Alt.
Key pad_key(Pad pad, unsigned mods) {
    static constexpr std::uint8_t pad_scans[][3] = {
        {72, 141, 152}, {80, 145, 160}, {75, 115, 155}, {77, 116, 157}, {71, 119, 151},
        {79, 117, 159}, {73, 132, 153}, {81, 118, 161}, {82, 146, 162}, {83, 147, 163},
    };
    const auto& s = pad_scans[static_cast<int>(pad)];
    switch (strongest(mods)) {
        case Strongest::alt: return {0, s[2]};
        case Strongest::ctrl: return {0, s[1]};
        case Strongest::shift:
        case Strongest::none: break;
    }
    return {0, s[0]};
}

// Function key n (1 to 12) with modifiers: F1 to F10 of each form have
// consecutive scan codes, F11 and F12 theirs of the enhanced keyboard.
Key function_key(int n, unsigned mods) {
    static constexpr struct {
        std::uint8_t f1, f11;
    } forms[] = {{59, 133}, {84, 135}, {94, 137}, {104, 139}};  // by Strongest
    const auto& form = forms[static_cast<int>(strongest(mods))];
    return {0, static_cast<std::uint8_t>(n <= 10 ? form.f1 + (n - 1) : form.f11 + (n - 11))};
}

// Numeric parameters of a sequence (digits and ';'); an empty field is 0, read as "default".
struct Params {
    int count = 0;
    int value[2] = {0, 0};
};

std::optional<Params> parse_params(std::span<const std::uint8_t> bytes) {
    Params p;
    if (bytes.empty()) return p;
    p.count = 1;
    for (std::uint8_t b : bytes) {
        if (b == ';') {
            if (p.count == 2) return std::nullopt;  // no key sequence has three
            ++p.count;
        } else if (b >= '0' && b <= '9') {
            int& v = p.value[p.count - 1];
            v = std::min(v * 10 + (b - '0'), 10000);
        } else {
            return std::nullopt;  // private markers, sub-parameters, intermediates
        }
    }
    return p;
}

unsigned modifier_bits(int param) { return param <= 1 ? 0u : static_cast<unsigned>(param - 1) & 0xF; }

// "CSI 1;m X" / "SS3 m X" style: the first field is 1 or empty, the second the modifiers.
std::optional<unsigned> lettered_modifiers(const Params& p, bool lone_modifier_allowed) {
    if (p.count == 0) return 0u;
    if (p.count == 1) {
        if (lone_modifier_allowed) return modifier_bits(p.value[0]);
        if (p.value[0] <= 1) return 0u;
        return std::nullopt;
    }
    if (p.value[0] > 1) return std::nullopt;
    return modifier_bits(p.value[1]);
}

// The keys of "CSI n ~": cursor pad and function keys. F13-F20 are the shifted F3-F10.
std::optional<Key> numbered_key(int n, unsigned mods) {
    switch (n) {
        case 1:
        case 7: return pad_key(Pad::home, mods);
        case 2: return pad_key(Pad::insert, mods);
        case 3: return pad_key(Pad::del, mods);
        case 4:
        case 8: return pad_key(Pad::end, mods);
        case 5: return pad_key(Pad::page_up, mods);
        case 6: return pad_key(Pad::page_down, mods);
        default: break;
    }
    static constexpr struct {
        int code, key;
        bool shifted;
    } function_keys[] = {
        {11, 1, false},  {12, 2, false},  {13, 3, false}, {14, 4, false}, {15, 5, false},
        {17, 6, false},  {18, 7, false},  {19, 8, false}, {20, 9, false}, {21, 10, false},
        {23, 11, false}, {24, 12, false}, {25, 3, true},  {26, 4, true},  {28, 5, true},
        {29, 6, true},   {31, 7, true},   {32, 8, true},  {33, 9, true},  {34, 10, true},
    };
    for (const auto& f : function_keys)
        if (f.code == n) return function_key(f.key, mods | (f.shifted ? shift_bit : 0u));
    return std::nullopt;
}

// What a final byte names: a cursor-pad key, a function key or a plain key.
struct Named {
    enum class Kind : std::uint8_t { pad, function, plain, extended } kind = Kind::extended;
    std::uint8_t value = 0;  // the Pad, the function key's number, the character, the scan code
};
constexpr Named pad(Pad p) { return {Named::Kind::pad, static_cast<std::uint8_t>(p)}; }
constexpr Named function(int n) { return {Named::Kind::function, static_cast<std::uint8_t>(n)}; }
constexpr Named plain(char c) { return {Named::Kind::plain, static_cast<std::uint8_t>(c)}; }
constexpr Named extended(std::uint8_t scan) { return {Named::Kind::extended, scan}; }

Key named_key(Named named, unsigned mods) {
    switch (named.kind) {
        case Named::Kind::pad: return pad_key(static_cast<Pad>(named.value), mods);
        case Named::Kind::function: return function_key(named.value, mods);
        case Named::Kind::plain: return plain_key(named.value);
        case Named::Kind::extended: break;
    }
    return {0, named.value};
}

// How the parameters of a sequence go with its final byte.
enum class Form {
    modified,  // "CSI 1;m X", "SS3 m X": the key, with the modifiers of the parameters
    bare,      // no parameters: the key, with the final byte's own modifiers
    any,       // whatever the parameters: the key
    numbered,  // "CSI n;m ~": the key numbered n, with the modifiers m
    rxvt,      // "CSI n $": the key numbered n, with the final byte's own modifiers
};

struct Final {
    std::uint8_t byte;
    Form form;
    Named key{};        // for the numbered forms, the number names the key
    unsigned mods = 0;  // what the final byte itself stands for
};

// The arrows, Home, End and F1 to F4, which come after CSI and after SS3 alike.
constexpr Final shared_finals[] = {
    {'A', Form::modified, pad(Pad::up)},    {'B', Form::modified, pad(Pad::down)},
    {'C', Form::modified, pad(Pad::right)}, {'D', Form::modified, pad(Pad::left)},
    {'H', Form::modified, pad(Pad::home)},  {'F', Form::modified, pad(Pad::end)},
    {'P', Form::modified, function(1)},     {'Q', Form::modified, function(2)},
    {'R', Form::modified, function(3)},     {'S', Form::modified, function(4)},
};

constexpr Final csi_finals[] = {
    {'Z', Form::any, extended(15)},  // back-tab
    // rxvt's shifted arrows: Shift leaves them the plain arrows.
    {'a', Form::bare, pad(Pad::up), shift_bit},
    {'b', Form::bare, pad(Pad::down), shift_bit},
    {'c', Form::bare, pad(Pad::right), shift_bit},
    {'d', Form::bare, pad(Pad::left), shift_bit},
    {'~', Form::numbered},
    {'$', Form::rxvt, {}, shift_bit},
    {'^', Form::rxvt, {}, ctrl_bit},
    {'@', Form::rxvt, {}, ctrl_bit | shift_bit},
};

constexpr Final ss3_finals[] = {
    // rxvt's Ctrl-arrows.
    {'a', Form::bare, pad(Pad::up), ctrl_bit},
    {'b', Form::bare, pad(Pad::down), ctrl_bit},
    {'c', Form::bare, pad(Pad::right), ctrl_bit},
    {'d', Form::bare, pad(Pad::left), ctrl_bit},
    // The application keypad: its Enter, =, the operators and the digits.
    {'M', Form::bare, plain(13)},
    {'X', Form::bare, plain('=')},
    {'j', Form::bare, plain('*')},
    {'k', Form::bare, plain('+')},
    {'l', Form::bare, plain(',')},
    {'m', Form::bare, plain('-')},
    {'n', Form::bare, plain('.')},
    {'o', Form::bare, plain('/')},
    {'p', Form::bare, plain('0')},
    {'q', Form::bare, plain('1')},
    {'r', Form::bare, plain('2')},
    {'s', Form::bare, plain('3')},
    {'t', Form::bare, plain('4')},
    {'u', Form::bare, plain('5')},
    {'v', Form::bare, plain('6')},
    {'w', Form::bare, plain('7')},
    {'x', Form::bare, plain('8')},
    {'y', Form::bare, plain('9')},
};

// The key of a sequence by its final byte's entry; SS3 takes a lone modifier ("SS3 5 C"), CSI not.
std::optional<Key> sequence_key(const Final& final, const Params& p, bool lone_modifier_allowed) {
    switch (final.form) {
        case Form::modified: {
            const auto mods = lettered_modifiers(p, lone_modifier_allowed);
            if (!mods) return std::nullopt;
            return named_key(final.key, *mods);
        }
        case Form::bare:
            if (p.count != 0) return std::nullopt;
            return named_key(final.key, final.mods);
        case Form::any: return named_key(final.key, final.mods);
        case Form::numbered:
            if (p.count == 0) return std::nullopt;
            return numbered_key(p.value[0], p.count == 2 ? modifier_bits(p.value[1]) : 0u);
        case Form::rxvt:
            if (p.count != 1) return std::nullopt;
            return numbered_key(p.value[0], final.mods);
    }
    return std::nullopt;
}

const Final* find_final(std::span<const Final> finals, std::uint8_t final_byte) {
    const auto found = std::find_if(finals.begin(), finals.end(),
                                    [final_byte](const Final& f) { return f.byte == final_byte; });
    return found == finals.end() ? nullptr : &*found;
}

// The final byte is looked up in the introducer's own table, then in the
// shared one; one that neither has ends a sequence the decoder does not know.
std::optional<Key> table_key(std::span<const Final> own, std::span<const std::uint8_t> param_bytes,
                             std::uint8_t final_byte, bool lone_modifier_allowed) {
    const auto p = parse_params(param_bytes);
    if (!p) return std::nullopt;
    const Final* found = find_final(own, final_byte);
    if (found == nullptr) found = find_final(shared_finals, final_byte);
    if (found == nullptr) return std::nullopt;
    return sequence_key(*found, *p, lone_modifier_allowed);
}

bool is_c0_or_non_ascii(std::uint8_t b) { return b < 0x20 || b >= 0x7F; }

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, Clock::time_point now, std::deque<Key>& out) {
    if (bytes.empty()) return;
    for (std::uint8_t b : bytes) consume(b, out);
    // From the last byte, so a sequence arriving in pieces is not cut while they keep coming.
    last_byte_ = now;
}

void KeyDecoder::expire(Clock::time_point now, std::deque<Key>& out) {
    if (!pending() || now - last_byte_ < escape_timeout) return;
    if (state_ == State::escape) {
        out.push_back(esc_key);
    } else if (state_ == State::ss3 && param_count_ == 0) {
        out.push_back(*alt_key('O'));
    }
    reset();
}

std::optional<KeyDecoder::Clock::duration> KeyDecoder::time_to_expiry(Clock::time_point now) const {
    if (!pending()) return std::nullopt;
    return std::max(Clock::duration::zero(), last_byte_ + escape_timeout - now);
}

void KeyDecoder::reset() {
    state_ = State::ground;
    param_count_ = 0;
    utf8_missing_ = 0;
}

void KeyDecoder::consume(std::uint8_t b, std::deque<Key>& out) {
    switch (state_) {
        case State::ground: ground(b, out); break;
        case State::escape: escape(b, out); break;
        case State::csi:
        case State::ss3: sequence(b, out); break;
        case State::csi_linux: csi_linux(b, out); break;
        case State::utf8: utf8(b, out); break;
        case State::skip: skip(b, out); break;
    }
}

void KeyDecoder::ground(std::uint8_t b, std::deque<Key>& out) {
    if (b == esc_byte) {
        state_ = State::escape;
        return;
    }
    if (b < 0x80) {
        out.push_back(plain_key(b));
        return;
    }
    const auto lead = utf8_lead(b);
    if (!lead) return;  // a stray continuation byte or one that never starts a character
    utf8_missing_ = lead->length - 1;
    code_point_ = lead->value_bits;
    next_min_ = lead->second_min;
    next_max_ = lead->second_max;
    state_ = State::utf8;
}

void KeyDecoder::escape(std::uint8_t b, std::deque<Key>& out) {
    if (b == esc_byte) {
        out.push_back(esc_key);  // the second ESC starts afresh
        return;
    }
    param_count_ = 0;
    if (b == '[') {
        state_ = State::csi;
        return;
    }
    if (b == 'O') {
        state_ = State::ss3;
        return;
    }
    state_ = State::ground;
    if (is_c0_or_non_ascii(b)) {
        out.push_back(esc_key);
        ground(b, out);
        return;
    }
    if (const auto key = alt_key(b)) out.push_back(*key);
    // any other printable character: an escape the decoder does not know, no key
}

void KeyDecoder::sequence(std::uint8_t b, std::deque<Key>& out) {
    if (is_c0_or_non_ascii(b)) {
        reset();  // the sequence is broken off; the byte is read as itself
        ground(b, out);
        return;
    }
    if (b >= 0x40) {
        if (state_ == State::csi && param_count_ == 0 && b == '[') {
            state_ = State::csi_linux;
            return;
        }
        finish_sequence(b, out);
        return;
    }
    // rxvt ends Shift-modified keys with '$', which is otherwise an intermediate byte.
    const auto params = std::span(params_).first(param_count_);
    if (b == '$' && state_ == State::csi && param_count_ > 0 &&
        std::all_of(params.begin(), params.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; })) {
        finish_sequence(b, out);
        return;
    }
    if (param_count_ == max_params) {
        reset();
        state_ = State::skip;
        return;
    }
    params_[param_count_++] = b;
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, std::deque<Key>& out) {
    const auto params = std::span<const std::uint8_t>(params_).first(param_count_);
    const bool csi = state_ == State::csi;
    const auto key =
        table_key(csi ? std::span<const Final>(csi_finals) : ss3_finals, params, final_byte, !csi);
    if (key) out.push_back(*key);
    reset();
}

void KeyDecoder::csi_linux(std::uint8_t b, std::deque<Key>& out) {
    reset();
    if (is_c0_or_non_ascii(b)) {
        ground(b, out);
        return;
    }
    // The Linux console's F1 to F5; any other final byte is consumed without a key.
    if (b >= 'A' && b <= 'E') out.push_back(function_key(b - 'A' + 1, 0));
}

void KeyDecoder::utf8(std::uint8_t b, std::deque<Key>& out) {
    if (b < next_min_ || b > next_max_) {
        reset();  // the character is broken off; the byte may start the next key
        ground(b, out);
        return;
    }
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    next_min_ = 0x80;
    next_max_ = 0xBF;
    if (--utf8_missing_ > 0) return;
    reset();
    if (const auto code = cp437_from_unicode(code_point_)) out.push_back(Key{*code, 0});
}

void KeyDecoder::skip(std::uint8_t b, std::deque<Key>& out) {
    if (b >= 0x20 && b <= 0x3F) return;
    reset();
    if (is_c0_or_non_ascii(b)) ground(b, out);
}

}  // namespace nilfile::host
