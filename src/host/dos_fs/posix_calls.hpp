#pragma once
// The few POSIX calls the DOS view makes, with EINTR retried and results in
// plain types. Each returns 0 (or a descriptor) on success and -1 with errno
// set on failure, like the calls themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nilfile::host {

// What the DOS view needs to know of a directory to tell whether it changed.
struct DirStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    bool operator==(const DirStamp&) const = default;
};

enum class FileKind { missing, regular, directory, character_device, other };

int open_for_input(const std::string& path);          // O_NONBLOCK: neither the open nor reads block
int create_exclusive(const std::string& path);        // O_CREAT|O_EXCL|O_NOFOLLOW, 0666 less umask
int close_descriptor(int fd);                          // EINTR counts as closed
// Reads until size bytes or the end of the file; delivered tells how many,
// also when a failure comes after some bytes.
int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered);

// One read of a descriptor that never blocks: what is there, or nothing yet.
struct ReadOnce {
    std::size_t delivered = 0;  // 0 with would_block false: the end
    bool would_block = false;
    int error = 0;  // errno of a failed read
};
ReadOnce read_nonblocking(int fd, std::uint8_t* buffer, std::size_t size);
// Waits for something to read, the end, the timeout or a signal.
void wait_until_readable(int fd, int timeout_ms);

FileKind kind_of_descriptor(int fd);
FileKind kind_of_path(const std::string& path);   // follows symbolic links
bool entry_exists(const std::string& path);       // does not follow a final link
int stamp_of(const std::string& directory, DirStamp& stamp);

// Nanoseconds of the real-time clock; the clock the file system dates changes by.
std::int64_t wall_clock_ns();

// Lists a directory: its stamp, taken before the listing, and its entry
// names without "." and "..", handed to `add` one at a time.
int list_directory_into(const std::string& directory, DirStamp& stamp,
                        void (*add)(void* context, const char* name), void* context);

template <class Add>
int list_directory(const std::string& directory, DirStamp& stamp, Add add) {
    return list_directory_into(
        directory, stamp,
        [](void* context, const char* name) { (*static_cast<Add*>(context))(name); }, &add);
}

}  // namespace nilfile::host
