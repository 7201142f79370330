#include "host/system/waits.hpp"

#include <pthread.h>

namespace nilfile::host {

SignalsHeld::SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld() {
    const int saved_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved_errno;
}

int SignalsHeld::sleep(std::span<pollfd> fds, const timespec* timeout) const {
    return ::ppoll(fds.data(), fds.size(), timeout, &before_);
}

}  // namespace nilfile::host
