#pragma once
// The scanner's string operations, columns counted from 1. The operations of
// one statement share a StringOps: the first error sticks, later ones give
// empty results, and the statement asks for failure() before using them.

#include <string>
#include <string_view>

#include "errors/failure.hpp"

namespace nilfile {

inline constexpr std::size_t max_string_length = 32767;

class StringOps {
public:
    explicit StringOps(Location location) : location_(location) {}

    // The first n characters of s (all of s when shorter).
    std::string_view first(std::string_view s, int n);
    // From column c on, at most n characters; empty when c lies beyond the end.
    std::string_view part(std::string_view s, int column, int count);
    // The column where t first begins in s at or after column c, or 0.
    int find(int column, std::string_view s, std::string_view t);
    std::string concat(std::string_view s, std::string_view t);
    // s, t and u in one: the same as concatenating twice.
    std::string concat(std::string_view s, std::string_view t, std::string_view u);

    // The first error the operations raised, if any.
    const Status& failure() const { return failure_; }

private:
    void fail(ErrorNumber number);

    Location location_;
    Status failure_;
};

}  // namespace nilfile
