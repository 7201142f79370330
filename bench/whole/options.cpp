#include "options.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace nilfile::bench {
namespace {

std::size_t number_of(std::string_view text, std::string_view option) {
    std::size_t value = 0;
    bool any = false;
    for (char c : text) {
        if (c == '_' || c == '\'') continue;  // 1_000_000
        if (c < '0' || c > '9')
            throw std::invalid_argument(std::string(option) + " wants a number, not " + std::string(text));
        value = value * 10 + static_cast<std::size_t>(c - '0');
        any = true;
    }
    if (!any) throw std::invalid_argument(std::string(option) + " wants a number");
    return value;
}

bool is_option(std::string_view word) { return word.starts_with("--"); }

// "--sizes 1000 10000" or "--sizes 1000,10000".
void add_sizes(std::string_view word, std::string_view option, std::vector<std::size_t>& sizes) {
    while (!word.empty()) {
        const auto comma = word.find(',');
        const std::size_t size = number_of(word.substr(0, comma), option);
        if (size == 0) throw std::invalid_argument(std::string(option) + " wants sizes of at least 1");
        sizes.push_back(size);
        word = comma == std::string_view::npos ? std::string_view() : word.substr(comma + 1);
    }
}

}  // namespace

Options parse_options(int argc, const char* const* argv, Options options) {
    std::string called_as = argc > 0 ? argv[0] : "nilfile_whole_run";
    std::string shown;
    auto value_of = [&](int& i) -> std::string_view {
        if (i + 1 >= argc || is_option(argv[i + 1]))
            throw std::invalid_argument(std::string(argv[i]) + " wants a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        const int first = i;
        if (word == "--sizes" || word == "--share-sizes") {
            std::vector<std::size_t>& sizes = word == "--sizes" ? options.sizes : options.share_sizes;
            sizes.clear();
            while (i + 1 < argc && !is_option(argv[i + 1])) add_sizes(argv[++i], word, sizes);
            if (sizes.empty()) throw std::invalid_argument(std::string(word) + " wants at least one size");
        } else if (word == "--share-delay-ms") {
            options.share_delay_ms = static_cast<int>(number_of(value_of(i), word));
        } else if (word == "--no-share") {
            options.share_sizes.clear();
        } else if (word == "--share-fs") {
            options.tools.share_fs = value_of(i);
        } else if (word == "--runs") {
            options.runs = static_cast<int>(number_of(value_of(i), word));
            if (options.runs < 1) throw std::invalid_argument("--runs wants at least 1");
        } else if (word == "--quick") {
            options.sizes = {1000};
            options.share_sizes = {200};
            options.runs = 1;
        } else if (word == "--index-names") {
            options.index_names = number_of(value_of(i), word);
        } else if (word == "--no-count") {
            options.count_calls = false;
        } else if (word == "--csv") {
            options.csv = value_of(i);
        } else if (word == "--results") {
            options.results = value_of(i);
        } else if (word == "--scratch") {
            options.scratch_parent = value_of(i);
            continue;  // a temporary directory's name says nothing about the figures
        } else if (word == "--called-as") {
            called_as = value_of(i);
            continue;
        } else if (word == "--nilfile") {
            options.tools.nilfile = value_of(i);
        } else if (word == "--floor") {
            options.tools.floor = value_of(i);
        } else if (word == "--peer") {
            options.tools.peer = value_of(i);
        } else if (word == "--python") {
            options.tools.python = value_of(i);
        } else if (word == "--strace") {
            options.tools.strace = value_of(i);
        } else {
            throw std::invalid_argument("unknown option " + std::string(word));
        }
        for (int j = first; j <= i; ++j) shown.append(" ").append(argv[j]);
    }
    options.command_line = called_as + shown;
    return options;
}

}  // namespace nilfile::bench
