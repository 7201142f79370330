#pragma once
// The POSIX calls the DOS view makes, with EINTR retried and results in plain
// types. Each returns 0 (or a descriptor) on success and -1 with errno set on
// failure, like the calls themselves. Names are relative to a directory
// descriptor (an absolute name ignores it) and must end in a zero byte.

#include <cstddef>
#include <cstdint>

#include "host/dos_fs/timestamps.hpp"

namespace nilfile::host {

enum class FileKind { missing, regular, directory, character_device, other };

// Holds a directory to open names relative to: needs only the permission to
// search it, not to read it.
int hold_directory(const char* path);
// Opens a directory to list it; -1 with errno.
int open_directory(int base, const char* name);
// O_NONBLOCK: neither the open nor later reads block, whatever the file is.
int open_for_input(int directory, const char* name);
// For an entry that would not open for reading because it is a socket or a
// device: a descriptor that only names it (O_PATH, through links). -1 for
// any other entry, or none.
int name_unreadable_entry(int directory, const char* name);
// O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 less the umask: never replaces anything.
int create_exclusive(int directory, const char* name);
int close_descriptor(int fd);  // EINTR counts as closed

// Reads until size bytes or the end of the file; delivered tells how many,
// also when a failure comes after some bytes.
int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered);

// One read of a descriptor that never blocks: what is there, or nothing yet.
struct ReadOnce {
    std::size_t delivered = 0;  // 0 with would_block false: the end
    bool would_block = false;
    int error = 0;  // errno of a failed read
};
ReadOnce read_nonblocking(int fd, void* buffer, std::size_t size);
// Waits for something to read, the end, the timeout or a signal.
void wait_until_readable(int fd, int timeout_ms);

FileKind kind_of_descriptor(int fd);
FileKind kind_of_name(int directory, const char* name);  // follows symbolic links
bool entry_exists(int directory, const char* name);      // does not follow a final link
// A directory whose last link has gone: what is created in it fails.
bool directory_removed(int directory);

// What the DOS view needs to know of a directory to tell whether it changed.
struct DirStamp {
    std::uint64_t device = 0, inode = 0;
    Timestamp modified, changed;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    bool operator==(const DirStamp&) const = default;
};
int stamp_of_directory(int directory, DirStamp& stamp);

// The real-time clock: the clock the file system dates changes by.
Timestamp wall_clock();

// Lists a directory: its entry names without "." and "..", handed to `add`
// one at a time (the view lasts for the call).
int list_directory_into(int directory, void (*add)(void* context, const char* name, std::size_t length),
                        void* context);

template <class Add>
int list_directory(int directory, Add& add) {
    return list_directory_into(
        directory,
        [](void* context, const char* name, std::size_t length) {
            (*static_cast<Add*>(context))(name, length);
        },
        &add);
}

}  // namespace nilfile::host
