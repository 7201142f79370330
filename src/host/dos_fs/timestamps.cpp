#include "host/dos_fs/timestamps.hpp"

#include <utility>

namespace nilfile::host {

bool closer_than(Timestamp a, Timestamp b, std::int64_t window_ns) {
    if (a < b) std::swap(a, b);
    // a.seconds >= b.seconds, so the unsigned difference is the true one even
    // when the signed subtraction would overflow.
    const std::uint64_t seconds =
        static_cast<std::uint64_t>(a.seconds) - static_cast<std::uint64_t>(b.seconds);
    if (seconds > 1) return false;
    const std::int64_t apart =
        static_cast<std::int64_t>(seconds) * 1'000'000'000 + (a.nanoseconds - b.nanoseconds);
    return apart < window_ns;
}

}  // namespace nilfile::host
