#pragma once
// Change notification for the working directory (Linux inotify): the kernel
// queues an event for every entry created, deleted or renamed there, by
// anyone, so the index learns each change by name and never has to list the
// directory again. Reading the queue is one system call that finds it empty
// when nothing happened; the layer's own creates come back as events too and
// are counted like anyone else's, so nothing needs telling apart.

#include <string>

#include "host/dos_fs/directory_index.hpp"

namespace nilfile::host {

class NotifyWatch {
public:
    NotifyWatch() = default;
    ~NotifyWatch() { stop(); }
    NotifyWatch(const NotifyWatch&) = delete;
    NotifyWatch& operator=(const NotifyWatch&) = delete;

    // Starts watching the directory; false when the system has no
    // notification for it (not Linux, a limit of watches reached, no read
    // permission). Then the caller compares stamps instead.
    bool start(const std::string& directory);
    void stop();
    bool active() const { return fd_ >= 0; }

    enum class News {
        none,     // nothing happened
        applied,  // entries came or went; the index has them
        relist,   // the queue overflowed: events were lost, list again
        lost,     // the watch has ended (the directory was deleted or unmounted)
    };
    // Everything queued, applied to the index. An entry that went during a
    // listing may or may not be in it, so right after one (`removals` false)
    // entries that went are kept: an entry too many costs a failed open, one
    // too few would hide a file. `touched` tells whether an entry filed
    // under `key` came or went. On failure (std::bad_alloc) some events are
    // consumed and not applied: the index must be listed again.
    News catch_up(DirectoryIndex& index, bool removals, std::uint32_t key, bool& touched);
    // Drops what is queued: a listing is about to see the directory as it is.
    News discard();

private:
    News drain(DirectoryIndex* index, bool removals, std::uint32_t key, bool& touched);

    int fd_ = -1;
};

}  // namespace nilfile::host
