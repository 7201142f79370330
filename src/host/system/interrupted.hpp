#pragma once
// System calls made again after a signal interrupts them: the handlers are
// installed without SA_RESTART, so that a wait wakes up to look at the flags.

#include <cerrno>

namespace nilfile::host {

// The call's last result, made again while it fails with EINTR and go_on() holds.
template <class Call, class GoOn>
auto again_if_interrupted(Call call, GoOn go_on) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR || !go_on()) return result;
    }
}

// The call's result, made again after every EINTR.
template <class Call>
auto again_if_interrupted(Call call) {
    return again_if_interrupted(call, [] { return true; });
}

}  // namespace nilfile::host
