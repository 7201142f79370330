#include "app/string_ops.hpp"

namespace nilfile {

std::string StringOps::first(std::string_view s, int n) const {
    if (n < 0) errors_.raise_error(err::argument_out_of_range, location_);
    return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string StringOps::part(std::string_view s, int column, int count) const {
    if (column < 1 || count < 0) errors_.raise_error(err::argument_out_of_range, location_);
    const auto start = static_cast<std::size_t>(column - 1);
    if (start >= s.size()) return {};
    return std::string(s.substr(start, static_cast<std::size_t>(count)));
}

int StringOps::find(int column, std::string_view s, std::string_view t) const {
    if (column < 1) errors_.raise_error(err::argument_out_of_range, location_);
    const auto start = static_cast<std::size_t>(column - 1);
    if (s.empty() || start >= s.size()) return 0;
    const std::size_t at = s.find(t, start);
    return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string StringOps::concat(std::string_view s, std::string_view t) const {
    if (s.size() + t.size() > max_string_length) errors_.raise_error(err::string_too_long, location_);
    std::string joined;
    joined.reserve(s.size() + t.size());
    joined.append(s).append(t);
    return joined;
}

}  // namespace nilfile
