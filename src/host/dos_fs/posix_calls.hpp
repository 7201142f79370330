#pragma once
// The POSIX calls the DOS view makes, with results in plain types. Names are
// relative to a directory descriptor (an absolute name ignores it) and end in
// a zero byte. Calls return 0 (or a descriptor) or -1 with errno set, unless
// they say what they return. A call that takes a Cancel makes an interrupted
// call again until the Cancel says the caller has given up, then fails with
// EINTR; read_nonblocking's read and wait_until_readable's poll come back at
// once instead, and the caller looks at the stop request.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace nilfile::host {

// Asked at every retry of an interrupted call.
class Cancel {
public:
    virtual bool requested() const = 0;

protected:
    ~Cancel() = default;
};

class NeverCancel final : public Cancel {
public:
    bool requested() const override { return false; }
};

// A Cancel that asks to stop once the flag holds.
class FlagCancel final : public Cancel {
public:
    explicit FlagCancel(const std::atomic<bool>& flag) : flag_(flag) {}
    bool requested() const override { return flag_; }

private:
    const std::atomic<bool>& flag_;
};

enum class FileKind { missing, regular, directory, character_device, fifo, other };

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
int hold_directory(const char* path, const Cancel& cancel);
// Opens a file of any kind for reading: O_NONBLOCK, so that neither the open
// nor later reads block (a FIFO without a partner, a modem waiting for its
// carrier); the caller waits with a timeout instead.
int open_for_input(int directory, const char* name, const Cancel& cancel);

// The first block a probe reads: the text layer's block.
inline constexpr std::size_t probe_block_size = 128;

// What the probe of one name found: the exact name, what it is, an open of a
// regular file only (some devices act on an open), its first block, the
// close. It makes nothing, so it may be made on any thread and before its
// entry's turn; only its read sets the access time of a file it does not own.
struct Probe {
    enum class Found {
        regular,     // a regular file: its first block was read
        other_kind,  // a FIFO, socket or device: it exists, and it was not opened
        directory,   // a directory: access denied
        missing,     // no entry of exactly this name, or a link that leads nowhere
        failed,      // the open failed otherwise
    };
    Found found = Found::missing;
    int error = 0;        // errno of the failed open, or of the first block's read
    int close_error = 0;  // errno of the close after the read, for the entry's close to report
    FileKind kind = FileKind::missing;
    std::size_t size = 0;  // bytes of the first block
    std::array<std::uint8_t, probe_block_size> block{};

    static Probe failure(int error) { return {Found::failed, error}; }
    static Probe missing_name() { return {Found::missing, ENOENT}; }  // a name that is not there
};
// Returns what the probe of `name` found.
Probe probe_name(int directory, const char* name, KernelFeatures& features, const Cancel& cancel);

// Makes an empty regular file, exclusively (O_CREAT|O_EXCL, never following a
// link, mode 0666 less the umask): by mknodat where the file system allows
// it, `fd` then -1; otherwise `fd` is the new file's, for the caller to close.
int make_placeholder(int directory, const char* name, KernelFeatures& features, int& fd,
                     const Cancel& cancel);

int close_descriptor(int fd);  // EINTR counts as closed

// Reads until size bytes or the end; `delivered` counts them, also before a failure.
int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered, const Cancel& cancel);

// One read of a descriptor that never blocks: what is there, or nothing yet.
// A FIFO that no writer has opened yet has nothing yet; it ends once a
// writer has come and every writer has gone.
struct ReadOnce {
    std::size_t delivered = 0;  // 0 with would_block false: the end
    bool would_block = false;   // also after a signal: the caller looks at the stop request
    int error = 0;              // errno of a failed read
};
ReadOnce read_nonblocking(int fd, void* buffer, std::size_t size, bool fifo);
// Waits for something to read, the end, the timeout or a signal; does not
// sleep once `cancel` says the caller has given up.
void wait_until_readable(int fd, int timeout_ms, const Cancel& cancel);

// Returns what a descriptor or a name is (missing also when it cannot be told).
FileKind kind_of_descriptor(int fd, const Cancel& cancel);
FileKind kind_of_name(int directory, const char* name, const Cancel& cancel);  // follows symbolic links
bool entry_exists(int directory, const char* name, const Cancel& cancel);      // a final link is not followed
// A directory whose last link has gone: what is created in it fails.
bool directory_removed(int directory, const Cancel& cancel);

// What tells that a directory has changed, the times to the nanosecond.
struct DirStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    std::int64_t size = 0;
    std::uint64_t links = 0;
    bool operator==(const DirStamp&) const = default;
};
int stamp_of_directory(int directory, DirStamp& stamp, const Cancel& cancel);

// How the file system that holds a descriptor's file behaves.
struct FileSystemKind {
    // Change notification reports every change to it: a local file system
    // that only this machine writes to (ext4, xfs, btrfs, tmpfs and the like).
    bool notifies = false;
    // A call may take long or never come back: on a network or user-space
    // server (NFS, SMB, FUSE, 9p) and on anything not known to be local.
    bool may_wait = true;
};
// Returns how the file system of `fd` behaves (may wait when it cannot be told).
FileSystemKind kind_of_file_system(int fd, const Cancel& cancel);

// Lists the directory `name` (relative to `base`): its entry names without
// "." and "..", handed to `add` one at a time (the view lasts for the call).
// Reads a descriptor of its own, so the caller's stays where it is.
int list_directory(int base, const char* name, const std::function<void(std::string_view)>& add,
                   const Cancel& cancel);

// Change notification of one directory's entries (inotify). -1 with errno
// when the system has none, or its instances or watches are used up.
int watch_directory(const char* path);
struct DirectoryEvent {
    enum Kind { appeared, went, overflow, ended } kind;
    std::string_view name;  // the entry's, for appeared and went
};
// Hands the events queued when it is called to `seen` (those that come
// meanwhile wait for the next call); 0 once they are handed, -1 with errno
// when the watch can no longer be read.
int read_directory_events(int watch, const std::function<void(const DirectoryEvent&)>& seen);

}  // namespace nilfile::host
