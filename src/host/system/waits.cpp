/*
 * Pairs a signal-blocking guard with ppoll, so a signal arriving after a wait's last check stays
 * pending until the sleep admits it. Doorbell turns notifications into pipe bytes, which end such
 * a sleep in wait_for and are then drained.
 */
#include "host/system/waits.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace nilfile::host {

SignalsHeld::SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld() {
    // Unblocking can run pending handlers here, and sleep_unless's caller still needs the errno of
    // the sleep.
    const int saved_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved_errno;
}

int SignalsHeld::sleep(std::span<pollfd> fds, SleepLimit limit) const {
    timespec timeout{};
    if (limit) {
        // ppoll rejects a negative time with EINVAL, so a limit already past becomes an immediate
        // look.
        const std::chrono::nanoseconds left = std::max(*limit, std::chrono::nanoseconds::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        // Only the remainder goes here, as tv_nsec must stay below one second: 1.5 s gives tv_sec
        // 1 and tv_nsec 500000000.
        timeout.tv_nsec = static_cast<long>((left - seconds).count());
    }
    return ::ppoll(fds.data(), fds.size(), limit ? &timeout : nullptr, &before_);
}

Doorbell::Doorbell() {
    // Non-blocking ends let drain() stop at an empty pipe and notify_all() return from a full one.
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
}

Doorbell::~Doorbell() { close(); }

void Doorbell::close() {
    for (int& end : ends_) {
        if (end >= 0) ::close(end);
        // Makes a repeated close harmless, as the destructor calls it again.
        end = -1;
    }
}

void Doorbell::notify_all() const {
    // A full pipe has a notification in it already.
    const char ring = 1;
    if (ends_[1] >= 0) {
        [[maybe_unused]] const ssize_t rung = ::write(ends_[1], &ring, 1);
    }
}

void Doorbell::drain() const {
    char bytes[64];
    // Empties the pipe, so several rings count as one wake-up.
    while (::read(ends_[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace nilfile::host
