/*
 * Reads the command line into Options by way of a table of flags. Each flag pairs a name with a
 * function that takes its own values from a shared cursor over the words and stores them.
 * parse_options looks up each option and lets it act, strictly from left to right, so a later
 * option overrides an earlier one. Wrong input throws std::invalid_argument. Along the way the
 * command line is put together again for the results file, without the flags marked as not shown.
 */
#include "options.hpp"

#include <functional>
#include <stdexcept>
#include <string_view>

namespace nilfile::bench {
namespace {

// Takes decimal digits only, so a sign, a blank or a decimal point is refused. `option` serves
// only the error message.
std::size_t number_of(std::string_view text, std::string_view option) {
    std::size_t value = 0;
    bool any = false;
    for (char c : text) {
        if (c == '_' || c == '\'') continue;  // 1_000_000
        if (c < '0' || c > '9')
            throw std::invalid_argument(std::string(option) + " wants a number, not " + std::string(text));
        // Each digit moves the earlier ones up a place: "250" goes through 2 and 25 to 250.
        value = value * 10 + static_cast<std::size_t>(c - '0');
        any = true;
    }
    // Reached for an empty text and for one of separators alone, such as "_", which the loop lets
    // through.
    if (!any) throw std::invalid_argument(std::string(option) + " wants a number");
    return value;
}

bool is_option(std::string_view word) { return word.starts_with("--"); }

// "--sizes 1000 10000" or "--sizes 1000,10000".
void add_sizes(std::string_view word, std::string_view option, std::vector<std::size_t>& sizes) {
    while (!word.empty()) {
        // For "1000,10000" the first turn reads 1000 and leaves "10000"; the second finds no
        // comma, reads the rest and ends the loop. An empty piece, as in "1000,,10", is refused by
        // number_of, while a comma at the very end is accepted.
        const auto comma = word.find(',');
        const std::size_t size = number_of(word.substr(0, comma), option);
        if (size == 0) throw std::invalid_argument(std::string(option) + " wants sizes of at least 1");
        sizes.push_back(size);
        word = comma == std::string_view::npos ? std::string_view() : word.substr(comma + 1);
    }
}

// The words after an option, read as it takes them.
class Words {
public:
    Words(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
    bool more() const { return next_ < argc_; }
    // Does not test for the end: callers must have seen more() return true.
    std::string_view take() { return argv_[next_++]; }
    int position() const { return next_; }
    const char* at(int i) const { return argv_[i]; }

    std::string_view value_of(std::string_view option) {
        // A following option is not taken as the value, so "--csv --quick" is an error and does
        // not write a file named "--quick".
        if (!more() || is_option(argv_[next_]))
            throw std::invalid_argument(std::string(option) + " wants a value");
        return take();
    }
    // Takes words up to the next option or the end, and each may hold several sizes: "1000,2000
    // 5000" gives three.
    std::vector<std::size_t> sizes_of(std::string_view option) {
        std::vector<std::size_t> sizes;
        while (more() && !is_option(argv_[next_])) add_sizes(take(), option, sizes);
        if (sizes.empty()) throw std::invalid_argument(std::string(option) + " wants at least one size");
        return sizes;
    }

private:
    int argc_;
    const char* const* argv_;
    // Starts at 1 to pass over the program's name.
    int next_ = 1;
};

struct Flag {
    std::string_view name;
    // The last argument is the option's name as given, which the functions need for their error
    // messages.
    std::function<void(Options&, Words&, std::string_view)> act;
    bool shown = true;  // in the results file's command line
};

using SizeList = std::vector<std::size_t> Options::*;
using PathOption = std::filesystem::path Options::*;
using ToolPath = std::filesystem::path Tools::*;

// The member pointer says which list to fill, so one function serves every size option. The new
// list replaces the old one and is not added to it.
Flag sizes_flag(std::string_view name, SizeList sizes) {
    return {name, [sizes](Options& o, Words& w, std::string_view n) { o.*sizes = w.sizes_of(n); }};
}
// Takes no words. An empty list stands for a case without sizes, which the size options themselves
// cannot produce.
Flag none_flag(std::string_view name, SizeList sizes) {
    return {name, [sizes](Options& o, Words&, std::string_view) { (o.*sizes).clear(); }};
}
Flag path_flag(std::string_view name, PathOption path) {
    return {name, [path](Options& o, Words& w, std::string_view n) { o.*path = w.value_of(n); }};
}
Flag tool_flag(std::string_view name, ToolPath path) {
    return {name, [path](Options& o, Words& w, std::string_view n) { o.tools.*path = w.value_of(n); }};
}

// Overwrites the sizes and the run count at the point where it stands: "--quick --runs 5" gives 5
// runs, "--runs 5 --quick" gives 1.
void quick(Options& o, Words&, std::string_view) {
    o.sizes = {1000};
    o.tmpfs_sizes = {1000};
    o.two_core_sizes = {1000};
    o.share_sizes = {200};
    o.sshfs_sizes = {200};
    o.runs = 1;
}

// Built on the first call and kept until the program ends, so the references that flag_named hands
// out stay valid.
const std::vector<Flag>& flags() {
    static const std::vector<Flag> all = {
        sizes_flag("--sizes", &Options::sizes),
        sizes_flag("--tmpfs-sizes", &Options::tmpfs_sizes),
        sizes_flag("--two-core-sizes", &Options::two_core_sizes),
        sizes_flag("--share-sizes", &Options::share_sizes),
        sizes_flag("--sshfs-sizes", &Options::sshfs_sizes),
        none_flag("--no-local", &Options::sizes),
        none_flag("--no-tmpfs", &Options::tmpfs_sizes),
        none_flag("--no-two-core", &Options::two_core_sizes),
        none_flag("--no-share", &Options::share_sizes),
        none_flag("--no-sshfs", &Options::sshfs_sizes),
        {"--share-delay-ms",
         [](Options& o, Words& w, std::string_view n) {
             o.share_delay_ms = static_cast<int>(number_of(w.value_of(n), n));
         }},
        {"--runs",
         [](Options& o, Words& w, std::string_view n) {
             o.runs = static_cast<int>(number_of(w.value_of(n), n));
             if (o.runs < 1) throw std::invalid_argument("--runs wants at least 1");
         }},
        {"--quick", quick},
        {"--index-names",
         [](Options& o, Words& w, std::string_view n) { o.index_names = number_of(w.value_of(n), n); }},
        {"--no-count", [](Options& o, Words&, std::string_view) { o.count_calls = false; }},
        path_flag("--csv", &Options::csv),
        path_flag("--results", &Options::results),
        // A temporary directory's name says nothing about the figures.
        {"--scratch", [](Options& o, Words& w, std::string_view n) { o.scratch_parent = w.value_of(n); },
         false},
        {"--called-as", [](Options& o, Words& w, std::string_view n) { o.command_line = w.value_of(n); },
         false},
        tool_flag("--before", &Tools::before),
        tool_flag("--nilfile", &Tools::nilfile),
        tool_flag("--floor", &Tools::floor),
        tool_flag("--peer", &Tools::peer),
        tool_flag("--python", &Tools::python),
        tool_flag("--strace", &Tools::strace),
        tool_flag("--share-fs", &Tools::share_fs),
        tool_flag("--sshd", &Tools::sshd),
        tool_flag("--sshfs", &Tools::sshfs),
    };
    return all;
}

// Only the full name matches; there are no short forms. A stray word that no option took ends up
// here too and is reported as unknown.
const Flag& flag_named(std::string_view word) {
    for (const Flag& flag : flags())
        if (flag.name == word) return flag;
    throw std::invalid_argument("unknown option " + std::string(word));
}

}  // namespace

Options parse_options(int argc, const char* const* argv, Options options) {
    options.command_line = argc > 0 ? argv[0] : "nilfile_whole_run";
    std::string shown;
    Words words(argc, argv);
    while (words.more()) {
        // Marks where the option starts. After it has acted, the cursor stands behind its last
        // value, so the words between the two are exactly the ones it used.
        const int first = words.position();
        const std::string_view word = words.take();
        const Flag& flag = flag_named(word);
        flag.act(options, words, word);
        // A hidden flag has already acted by now; only its words are left out. "--runs 3 --scratch
        // /tmp/x" is shown as "--runs 3".
        if (!flag.shown) continue;
        for (int j = first; j < words.position(); ++j) shown.append(" ").append(words.at(j));
    }
    // Joined on only at the end, because --called-as can replace the program's name at any point
    // in the loop.
    options.command_line += shown;
    return options;
}

}  // namespace nilfile::bench
