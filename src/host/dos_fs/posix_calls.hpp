#pragma once
// The POSIX calls the DOS view makes, with results in plain types. Each
// returns 0 (or a descriptor) on success and -1 with errno set on failure,
// like the calls themselves. Names are relative to a directory descriptor (an
// absolute name ignores it) and end in a zero byte.
//
// A call interrupted by a signal (EINTR) is made again, unless the Cancel it
// was given says the caller has given up: then it fails with EINTR. A file
// system that answers EINTR for ever therefore cannot hold a call that has
// been given up.

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nilfile::host {

// Asked at every retry of an interrupted call.
class Cancel {
public:
    virtual bool requested() const = 0;

protected:
    ~Cancel() = default;
};

// A Cancel that never asks to stop.
class NeverCancel final : public Cancel {
public:
    bool requested() const override { return false; }
};

enum class FileKind { missing, regular, directory, character_device, other };

// What the kernel offers and what it refused once, learnt on the way and
// shared by every thread that makes calls. Starts by assuming the best.
struct KernelFeatures {
    // openat2 with the flag that opens a regular file only.
    std::atomic<bool> regular_only_open{true};
    // mknodat of a regular file: a placeholder made without opening it.
    std::atomic<bool> placeholder_by_mknod{true};
};

// Holds a directory to open names relative to: needs only the permission to
// search it, not to read it.
int hold_directory(const char* path);
// Opens a directory to list it.
int open_directory(int base, const char* name, const Cancel& cancel);
// Opens a file of any kind for reading: O_NONBLOCK, so that neither the open
// nor later reads block (a FIFO without a partner, a modem waiting for its
// carrier); the caller waits with a timeout instead.
int open_for_input(int directory, const char* name, const Cancel& cancel);

// The open of a placeholder's probe: a regular file only, learnt before
// anything is opened, so that a FIFO, socket or device is never opened (some
// devices act on an open). With O_NOATIME where the kernel allows it (the
// file's owner), so that the probe leaves even the access time as it was.
struct RegularOpen {
    int fd = -1;    // a regular file, opened for reading
    int error = 0;  // errno when fd is -1 and kind is not set
    // When the name is there but is no regular file: what it is instead.
    FileKind kind = FileKind::missing;
};
RegularOpen open_regular(int directory, const char* name, KernelFeatures& features, const Cancel& cancel);

// Makes an empty regular file, exclusively: O_CREAT|O_EXCL semantics, never
// following a symbolic link, mode 0666 less the umask. Made without an open
// (mknodat) where the file system allows it; `fd` is then -1, otherwise it
// is the open descriptor of the new file, for the caller to close.
int make_placeholder(int directory, const char* name, KernelFeatures& features, int& fd,
                     const Cancel& cancel);

int close_descriptor(int fd);  // EINTR counts as closed

// Reads until size bytes or the end of the file; delivered tells how many,
// also when a failure comes after some bytes.
int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered, const Cancel& cancel);

// One read of a descriptor that never blocks: what is there, or nothing yet.
struct ReadOnce {
    std::size_t delivered = 0;  // 0 with would_block false: the end
    bool would_block = false;   // also after a signal: the caller looks at the stop request
    int error = 0;              // errno of a failed read
};
ReadOnce read_nonblocking(int fd, void* buffer, std::size_t size);
// Waits for something to read, the end, the timeout or a signal.
void wait_until_readable(int fd, int timeout_ms);

FileKind kind_of_descriptor(int fd);
FileKind kind_of_name(int directory, const char* name);  // follows symbolic links
bool entry_exists(int directory, const char* name);      // does not follow a final link
// A directory whose last link has gone: what is created in it fails.
bool directory_removed(int directory);

// What tells that a directory has changed: its identity, size, link count and
// the times of its last modification and change, to the nanosecond.
struct DirStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    bool operator==(const DirStamp&) const = default;
};
int stamp_of_directory(int directory, DirStamp& stamp);

// How the file system that holds a descriptor's file behaves.
struct FileSystemKind {
    // Change notification reports every change to it: a local file system
    // that only this machine writes to (ext4, xfs, btrfs, tmpfs and the like).
    bool notifies = false;
    // A call may wait on a network or a user-space server (NFS, SMB, FUSE,
    // 9p): it may take long, or never come back.
    bool remote = false;
};
FileSystemKind kind_of_file_system(int fd);

// The processors this process may run on.
unsigned usable_processors();

// Lists a directory: its entry names without "." and "..", handed to `add`
// one at a time (the view lasts for the call). Reads its own descriptor of
// the directory, so the caller's stays where it is.
int list_directory_into(int directory, void (*add)(void* context, const char* name, std::size_t length),
                        void* context, const Cancel& cancel);

template <class Add>
int list_directory(int directory, Add& add, const Cancel& cancel) {
    return list_directory_into(
        directory,
        [](void* context, const char* name, std::size_t length) {
            (*static_cast<Add*>(context))(name, length);
        },
        &add, cancel);
}

// Change notification of one directory's entries (inotify). -1 with errno
// when the system has none, or its instances or watches are used up.
int watch_directory(const char* path);
struct DirectoryEvent {
    enum Kind { appeared, went, overflow, ended } kind;
    const char* name;  // the entry's name, for appeared and went
    std::size_t length;
};
// Hands every queued event to `seen`; 0 when the queue is empty, -1 with
// errno when the watch can no longer be read.
int read_directory_events(int watch, void (*seen)(void* context, const DirectoryEvent& event), void* context);

template <class Seen>
int read_directory_events(int watch, Seen& seen) {
    return read_directory_events(
        watch, [](void* context, const DirectoryEvent& event) { (*static_cast<Seen*>(context))(event); },
        &seen);
}

}  // namespace nilfile::host
