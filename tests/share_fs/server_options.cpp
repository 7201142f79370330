#include "share_fs/server_options.hpp"

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace nilfile::share_fs {
namespace {

template <typename Number>
Number number_of(std::string_view text, std::string_view option) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool negative = false;
    if constexpr (std::is_signed_v<Number>) negative = value < 0;
    if (error != std::errc() || end != text.data() + text.size() || negative)
        throw std::invalid_argument(std::string(option) + " wants a number of 0 or more, not \"" +
                                    std::string(text) + "\"");
    return value;
}

}  // namespace

ServerOptions parse_server_options(int argc, const char* const* argv) {
    ServerOptions options;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(word) + " wants a value");
            return argv[++i];
        };
        if (word == "--delay-ms") {
            options.delay = std::chrono::milliseconds(number_of<long>(value(), word));
        } else if (word == "--delay-us") {
            options.delay = std::chrono::microseconds(number_of<long>(value(), word));
        } else if (word == "--entry-timeout") {
            options.entry_timeout = number_of<double>(value(), word);
        } else if (word == "--negative-timeout") {
            options.negative_timeout = number_of<double>(value(), word);
        } else if (word == "--attr-timeout") {
            options.attr_timeout = number_of<double>(value(), word);
        } else if (word == "--eintr") {
            options.eintr.emplace_back(value());
        } else if (word == "--hang") {
            options.hang.emplace_back(value());
        } else if (word == "--eio-readdir") {
            options.eio_readdir = true;
        } else if (word == "--threads") {
            options.threads = number_of<unsigned>(value(), word);
            if (options.threads == 0) throw std::invalid_argument("--threads wants at least 1");
        } else if (word.starts_with("--")) {
            throw std::invalid_argument("unknown option " + std::string(word));
        } else {
            operands.emplace_back(word);
        }
    }
    if (operands.size() != 2) throw std::invalid_argument("wants a backing directory and a mount point");
    options.backing = operands[0];
    options.mount_point = operands[1];
    return options;
}

}  // namespace nilfile::share_fs
