#pragma once
// Points in time as the file system dates changes: seconds and nanoseconds,
// compared without turning them into one number of nanoseconds, which would
// overflow 64 bits for dates after the year 2262 (a directory can carry any
// date a program gave it).

#include <cstdint>

namespace nilfile::host {

struct Timestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;  // 0 to 999 999 999
    bool operator==(const Timestamp&) const = default;
    bool operator<(const Timestamp& other) const {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
};

// True when a and b lie less than `window_ns` apart; the window is below one second.
bool closer_than(Timestamp a, Timestamp b, std::int64_t window_ns);

}  // namespace nilfile::host
