#pragma once
// System calls that a signal interrupts. The program's handlers are
// installed without SA_RESTART, so that a wait wakes up to look at what a
// signal noted; a call that must go on all the same is made again here, the
// one place of the program that does so (the terminal's calls and the DOS
// view's alike).

#include <cerrno>

namespace nilfile::host {

// Makes the call again for as long as it fails with EINTR and go_on() says
// to, and gives back its last result. The call returns a negative value and
// sets errno when it fails, as system calls do.
template <class Call, class GoOn>
auto again_if_interrupted(Call call, GoOn go_on) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR || !go_on()) return result;
    }
}

// Makes the call again after every EINTR.
template <class Call>
auto again_if_interrupted(Call call) {
    return again_if_interrupted(call, [] { return true; });
}

}  // namespace nilfile::host
