/*
 * Follows the changes in one directory through an inotify descriptor and applies them by name to a
 * DirectoryIndex. start opens the descriptor, and catch_up and discard both empty its queue
 * through drain, the first updating the index and the second only reporting. A result of lost
 * leaves the descriptor open until stop or start closes it. Where inotify does not exist, start
 * fails and drain reports lost.
 */
#include "host/dos_fs/notify_watch.hpp"

#if defined(__linux__)
#include <sys/inotify.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace nilfile::host {

#if defined(__linux__)

namespace {
constexpr std::uint32_t watched =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t appeared = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t went = IN_DELETE | IN_MOVED_FROM;
// The kernel sends IN_UNMOUNT and IN_IGNORED unasked, so they are missing from the watched mask.
constexpr std::uint32_t watch_ended = IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED;
}  // namespace

bool NotifyWatch::start(const std::string& directory) {
    stop();
    // Without IN_NONBLOCK, drain would hang on an empty queue instead of getting EAGAIN.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, directory.c_str(), watched) < 0) {
        ::close(fd);
        return false;
    }
    // Set only once the watch exists, so active() is false after any failed start, even if an
    // earlier watch was running.
    fd_ = fd;
    return true;
}

void NotifyWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

NotifyWatch::News NotifyWatch::drain(DirectoryIndex* index, bool removals, std::uint32_t key, bool& touched) {
    if (fd_ < 0) return News::lost;
    // A read delivers whole events only; one that leaves more room than the
    // largest event found the queue empty, so no second read is needed.
    alignas(struct inotify_event) char buffer[8192];
    constexpr std::size_t largest = sizeof(struct inotify_event) + NAME_MAX + 1;
    News news = News::none;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // The queue is empty, which is the normal end when the read before it nearly filled
            // the buffer.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return news;
            return News::lost;
        }
        for (ssize_t at = 0; at < got;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // Steps on before the event is examined, because the continue statements below would
            // otherwise meet the same event forever.
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // Later events are still applied, but relist stands, since only none is ever
                // raised to applied.
                news = News::relist;
                continue;
            }
            if ((event.mask & watch_ended) != 0) return News::lost;
            // The directory moved: its entries are what they were, and the
            // layer reaches it through a descriptor, not by its old path.
            if ((event.mask & IN_MOVE_SELF) != 0 || event.len == 0) continue;
            if (news == News::none) news = News::applied;
            if (index == nullptr) continue;
            // The kernel pads the name with zero bytes and counts them in len, so the length is
            // cut at the first one.
            const std::string_view entry(name, ::strnlen(name, event.len));
            // The |= calls add even when touched is already true; a short-circuit || would leave
            // the entry out of the index.
            if ((event.mask & appeared) != 0) touched |= index->add(entry) == key;
            if ((event.mask & went) != 0 && removals) touched |= index->remove(entry) == key;
        }
        // With a 16-byte header and NAME_MAX of 255, largest is 272, so a read of up to 7920 bytes
        // ends the loop.
        if (static_cast<std::size_t>(got) + largest <= sizeof buffer) return news;
    }
}

#else

bool NotifyWatch::start(const std::string&) { return false; }
void NotifyWatch::stop() {}
NotifyWatch::News NotifyWatch::drain(DirectoryIndex*, bool, std::uint32_t, bool&) { return News::lost; }

#endif

NotifyWatch::News NotifyWatch::catch_up(DirectoryIndex& index, bool removals, std::uint32_t key,
                                        bool& touched) {
    // drain only ever sets touched, so it has to start out false.
    touched = false;
    return drain(&index, removals, key, touched);
}

NotifyWatch::News NotifyWatch::discard() {
    bool touched = false;
    // With no index the key and removals are not used, but overflow and the end of the watch are
    // still reported.
    return drain(nullptr, false, 0, touched);
}

}  // namespace nilfile::host
