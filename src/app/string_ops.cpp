/*
 * Column-based string operations that do their index arithmetic on zero-based views. Slices are
 * views into the caller's text and allocate nothing; only the three-part join builds a new string,
 * and the two-part one forwards to it with an empty third piece. Errors go through one recorder
 * that keeps the first.
 */
#include "app/string_ops.hpp"

#include <algorithm>
#include <new>

namespace nilfile {

void StringOps::fail(ErrorNumber number) {
    if (!failure_) failure_ = Failure{number, location_};
}

std::string_view StringOps::first(std::string_view s, int n) {
    if (n < 0) fail(err::argument_out_of_range);
    if (failure_) return {};
    return s.substr(0, static_cast<std::size_t>(n));
}

std::string_view StringOps::part(std::string_view s, int column, int count) {
    if (column < 1 || count < 0) fail(err::argument_out_of_range);
    if (failure_) return {};
    const auto start = static_cast<std::size_t>(column - 1);
    // substr throws when its start lies past the end, so such a column returns here.
    if (start >= s.size()) return {};
    return s.substr(start, static_cast<std::size_t>(count));
}

int StringOps::find(int column, std::string_view s, std::string_view t) {
    if (column < 1) fail(err::argument_out_of_range);
    if (failure_) return 0;
    const auto start = static_cast<std::size_t>(column - 1);
    if (s.empty() || start >= s.size()) return 0;
    // With column 3, "A,B,C" and ",", the search starts at offset 2, hits offset 3 and gives 4.
    const std::size_t at = s.find(t, start);
    return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string StringOps::concat(std::string_view s, std::string_view t) { return concat(s, t, {}); }

std::string StringOps::concat(std::string_view s, std::string_view t, std::string_view u) {
    // Each step of the two would be checked; the first one's length is part of the second's.
    if (s.size() + t.size() + u.size() > max_string_length) fail(err::string_too_long);
    if (failure_) return {};
    try {
        std::string joined;
        joined.reserve(s.size() + t.size() + u.size());
        joined.append(s).append(t).append(u);
        return joined;
    } catch (const std::bad_alloc&) {
        fail(err::out_of_string_space);
        return {};
    }
}

}  // namespace nilfile
