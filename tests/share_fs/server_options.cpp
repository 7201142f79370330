/*
 * Turns the command line into a ServerOptions by walking the words once, left to right. A word
 * that starts with two dashes is looked up in a fixed table, whose entry holds the function that
 * writes the option's value into the result; the other words are kept in order as operands.
 * Anything malformed ends the parse with std::invalid_argument, so a caller gets either a complete
 * result or none.
 */
#include "share_fs/server_options.hpp"

#include <array>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace nilfile::share_fs {
namespace {

// The whole text must be the number: "12x" stops at the x and is refused, as is an empty text.
template <typename Number>
Number number_of(std::string_view text, std::string_view option) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool negative = false;
    // Only a signed type can parse "-5" and needs this check; for an unsigned one, from_chars
    // itself refuses the minus sign.
    if constexpr (std::is_signed_v<Number>) negative = value < 0;
    if (error != std::errc() || end != text.data() + text.size() || negative)
        throw std::invalid_argument(std::string(option) + " wants a number of 0 or more, not \"" +
                                    std::string(text) + "\"");
    return value;
}

// An option: its word, and what it does to the options with its value
// (empty for an option that takes none).
struct Option {
    std::string_view word;
    bool takes_value;
    // Gets the word as well, so that a bad number's message can name its option.
    std::function<void(ServerOptions&, std::string_view value, std::string_view word)> set;
};

// Built on the first call and kept until exit, so pointers to its entries stay valid. A new row
// needs the array size raised in both places.
const std::array<Option, 19>& known_options() {
    using O = ServerOptions;
    using V = std::string_view;
    // Repeated name options add up, while for a single value the last one wins: both delay options
    // write one field, so "--delay-ms 1 --delay-us 500" leaves 500 us.
    static const std::array<Option, 19> options = {{
        {"--delay-ms", true,
         [](O& o, V v, V w) { o.delay = std::chrono::milliseconds(number_of<long>(v, w)); }},
        {"--delay-us", true,
         [](O& o, V v, V w) { o.delay = std::chrono::microseconds(number_of<long>(v, w)); }},
        {"--entry-timeout", true, [](O& o, V v, V w) { o.entry_timeout = number_of<double>(v, w); }},
        {"--negative-timeout", true, [](O& o, V v, V w) { o.negative_timeout = number_of<double>(v, w); }},
        {"--attr-timeout", true, [](O& o, V v, V w) { o.attr_timeout = number_of<double>(v, w); }},
        {"--eintr", true, [](O& o, V v, V) { o.eintr.emplace_back(v); }},
        {"--hang", true, [](O& o, V v, V) { o.hang.emplace_back(v); }},
        {"--eio-readdir", false, [](O& o, V, V) { o.eio_readdir = true; }},
        {"--eintr-getattr-every", true,
         [](O& o, V v, V w) { o.eintr_getattr_every = number_of<unsigned>(v, w); }},
        {"--eio-statfs", true, [](O& o, V v, V) { o.eio_statfs.emplace_back(v); }},
        {"--hang-statfs", true, [](O& o, V v, V) { o.hang_statfs.emplace_back(v); }},
        {"--eio-read", true, [](O& o, V v, V) { o.eio_read.emplace_back(v); }},
        {"--hang-read", true, [](O& o, V v, V) { o.hang_read.emplace_back(v); }},
        {"--hang-write", true, [](O& o, V v, V) { o.hang_write.emplace_back(v); }},
        {"--eperm-mknod", false, [](O& o, V, V) { o.eperm_mknod = true; }},
        {"--eacces-create", true, [](O& o, V v, V) { o.eacces_create.emplace_back(v); }},
        {"--eio-flush", true, [](O& o, V v, V) { o.eio_flush.emplace_back(v); }},
        {"--allow-other", false, [](O& o, V, V) { o.allow_other = true; }},
        {"--threads", true,
         [](O& o, V v, V w) {
             o.threads = number_of<unsigned>(v, w);
             if (o.threads == 0) throw std::invalid_argument("--threads wants at least 1");
         }},
    }};
    return options;
}

// Matches the whole word only, so "--threads=4" is unknown; null when nothing matches.
const Option* option_named(std::string_view word) {
    for (const Option& option : known_options())
        if (option.word == word) return &option;
    return nullptr;
}

}  // namespace

ServerOptions parse_server_options(int argc, const char* const* argv) {
    ServerOptions options;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // A word with a single dash counts as an operand.
        if (!word.starts_with("--")) {
            operands.emplace_back(word);
            continue;
        }
        const Option* option = option_named(word);
        if (option == nullptr) throw std::invalid_argument("unknown option " + std::string(word));
        if (option->takes_value && i + 1 >= argc)
            throw std::invalid_argument(std::string(word) + " wants a value");
        // Steps past the value, even one that looks like an option: "--hang --eintr" hangs the
        // name "--eintr".
        option->set(options, option->takes_value ? std::string_view(argv[++i]) : std::string_view(), word);
    }
    // Counted after the loop, so options may stand before, between or after the operands.
    if (operands.size() != 2) throw std::invalid_argument("wants a backing directory and a mount point");
    options.backing = operands[0];
    options.mount_point = operands[1];
    return options;
}

}  // namespace nilfile::share_fs
