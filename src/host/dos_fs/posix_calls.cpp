#include "host/dos_fs/posix_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#endif

#include "host/system/interrupted.hpp"
#include "host/system/waits.hpp"

namespace nilfile::host {

namespace {

// openat2's flag for "a regular file only", and the error a name of another
// kind then gets. Kernels that do not know the flag refuse it as invalid, and
// the probe learns the kind by a stat first instead.
#if defined(__linux__) && defined(SYS_openat2)
#ifndef OPENAT2_REGULAR
constexpr std::uint64_t OPENAT2_REGULAR = std::uint64_t{1} << 32;
#endif
#ifndef EFTYPE
constexpr int EFTYPE = 134;
#endif
#endif

// The program's one retry, given up when the caller has given up.
template <class Call>
auto retrying(const Cancel& cancel, Call call) {
    return again_if_interrupted(call, [&] { return !cancel.requested(); });
}

int open_retrying(int directory, const char* name, int flags, mode_t mode, const Cancel& cancel) {
    return retrying(cancel, [&] { return ::openat(directory, name, flags, mode); });
}

int stat_retrying(int directory, const char* name, struct stat& st, int flags, const Cancel& cancel) {
    return retrying(cancel, [&] { return ::fstatat(directory, name, &st, flags); });
}

int fstat_retrying(int fd, struct stat& st, const Cancel& cancel) {
    return retrying(cancel, [&] { return ::fstat(fd, &st); });
}

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    return FileKind::other;
}

constexpr int probe_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The open of a probe, and where it stopped: a regular file opened, or the
// kind of what is there instead, or the error.
struct RegularOpen {
    int fd = -1;
    int error = 0;                      // errno when fd is -1 and kind is missing
    FileKind kind = FileKind::missing;  // the name is there but is no regular file
};

// O_NOATIME is for the file's owner; for anyone else the open is refused with
// EPERM and made again without it, for that file alone.
int open_without_atime(int directory, const char* name, const Cancel& cancel) {
    const int fd = open_retrying(directory, name, probe_flags | O_NOATIME, 0, cancel);
    if (fd >= 0 || errno != EPERM) return fd;
    return open_retrying(directory, name, probe_flags, 0, cancel);
}

// Without the kernel's help: the kind first, then the open of a regular file,
// then the kind of what was opened (something else may have been put there
// in between).
RegularOpen open_regular_by_stat(int directory, const char* name, const Cancel& cancel) {
    struct stat st;
    if (stat_retrying(directory, name, st, 0, cancel) != 0) return {-1, errno};
    if (!S_ISREG(st.st_mode)) return {-1, 0, kind_of_mode(st.st_mode)};
    const int fd = open_without_atime(directory, name, cancel);
    if (fd < 0) return {-1, errno};
    const FileKind kind = kind_of_descriptor(fd, cancel);
    if (kind == FileKind::regular) return {fd};
    close_descriptor(fd);
    return {-1, 0, kind};
}

#if defined(__linux__) && defined(SYS_openat2)
int openat2_regular(int directory, const char* name, std::uint64_t extra, const Cancel& cancel) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(probe_flags) | extra | OPENAT2_REGULAR;
    return retrying(
        cancel, [&] { return static_cast<int>(::syscall(SYS_openat2, directory, name, &how, sizeof how)); });
}

// The call or its flag is not known to the kernel, or a filter of system
// calls refuses it (saying EPERM, or ENOSYS): the stat first instead.
bool kernel_refused(int error) {
    return error == ENOSYS || error == EINVAL || error == E2BIG || error == EPERM;
}

// True when the kernel answered; false, with errno, when it refused the call or its flag.
bool open_regular_by_kernel(int directory, const char* name, RegularOpen& out, const Cancel& cancel) {
    int fd = openat2_regular(directory, name, O_NOATIME, cancel);
    if (fd < 0 && errno == EPERM) fd = openat2_regular(directory, name, 0, cancel);
    if (fd >= 0) {
        out = {fd};
        return true;
    }
    const int error = errno;
    if (kernel_refused(error)) return false;
    out = {-1, error};
    if (error == EFTYPE) {
        // There, and not a regular file: what it is decides how it counts.
        out.kind = kind_of_name(directory, name, cancel);
        out.error = out.kind == FileKind::missing ? ENOENT : 0;
        if (out.kind == FileKind::regular) out.kind = FileKind::other;  // replaced meanwhile
    }
    return true;
}
#endif

RegularOpen open_regular(int directory, const char* name, KernelFeatures& features, const Cancel& cancel) {
#if defined(__linux__) && defined(SYS_openat2)
    if (features.regular_only_open.load(std::memory_order_relaxed)) {
        RegularOpen out;
        if (open_regular_by_kernel(directory, name, out, cancel)) return out;
        const int refused = errno;
        out = open_regular_by_stat(directory, name, cancel);
        // An EPERM that the stat way meets too was the file's, not the call's:
        // openat2 stays. Any other refusal was the kernel's: the stat way from now on.
        if (refused != EPERM || out.error != EPERM)
            features.regular_only_open.store(false, std::memory_order_relaxed);
        return out;
    }
#else
    (void)features;
#endif
    return open_regular_by_stat(directory, name, cancel);
}

// Closes `fd` after a failure, keeping the failure's errno; returns -1.
int failed_closing(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

int hold_directory(const char* path, const Cancel& cancel) {
    return open_retrying(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, cancel);
}

int open_for_input(int directory, const char* name, const Cancel& cancel) {
    return open_retrying(directory, name, probe_flags, 0, cancel);
}

Probe probe_name(int directory, const char* name, KernelFeatures& features, const Cancel& cancel) {
    Probe probe;
    const RegularOpen opened = open_regular(directory, name, features, cancel);
    probe.kind = opened.kind;
    if (opened.fd < 0) {
        if (opened.kind == FileKind::directory) {
            probe.found = Probe::Found::directory;
        } else if (opened.kind != FileKind::missing) {
            probe.found = Probe::Found::other_kind;
        } else {
            probe.found = opened.error == ENOENT ? Probe::Found::missing : Probe::Found::failed;
            probe.error = opened.error;
        }
        return probe;
    }
    probe.found = Probe::Found::regular;
    probe.kind = FileKind::regular;
    // A first block that cannot be read is the probe's failure, told with
    // what came before it.
    if (read_fully(opened.fd, probe.block.data(), probe.block.size(), probe.size, cancel) != 0)
        probe.error = errno;
    if (close_descriptor(opened.fd) != 0) probe.close_error = errno;
    return probe;
}

int make_placeholder(int directory, const char* name, KernelFeatures& features, int& fd,
                     const Cancel& cancel) {
    fd = -1;
    if (features.placeholder_by_mknod.load(std::memory_order_relaxed)) {
        const int made = retrying(cancel, [&] { return ::mknodat(directory, name, S_IFREG | 0666, 0); });
        if (made == 0) return 0;
        // File systems that make no regular files by mknod say so in one of
        // these ways; anything else is the create's own answer.
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return -1;
        features.placeholder_by_mknod.store(false, std::memory_order_relaxed);
    }
    fd = open_retrying(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666,
                       cancel);
    return fd < 0 ? -1 : 0;
}

int close_descriptor(int fd) {
    // On Linux the descriptor is gone even when close reports EINTR; retrying
    // could close a descriptor opened meanwhile.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return -1;
}

int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered, const Cancel& cancel) {
    delivered = 0;
    while (delivered < size) {
        const ssize_t n = retrying(cancel, [&] { return ::read(fd, buffer + delivered, size - delivered); });
        if (n < 0) return -1;
        if (n == 0) break;  // end of file
        delivered += static_cast<std::size_t>(n);
    }
    return 0;
}

ReadOnce read_nonblocking(int fd, void* buffer, std::size_t size, bool fifo) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return {static_cast<std::size_t>(n), false, 0};
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
        return {0, false, errno};
    }
    if (!fifo) return {};
    // A FIFO reads as ended both before its first writer and after its last;
    // only after the last does poll tell a hang-up (or data that came since).
    struct pollfd p {
        fd, POLLIN, 0
    };
    const bool hung_up = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLIN)) != 0;
    return {0, !hung_up, 0};
}

void wait_until_readable(int fd, int timeout_ms, const Cancel& cancel) {
    struct pollfd p {
        fd, POLLIN, 0
    };
    sleep_unless(std::span(&p, 1), limit_of_ms(timeout_ms), [&] { return cancel.requested(); });
}

FileKind kind_of_descriptor(int fd, const Cancel& cancel) {
    struct stat st;
    if (fstat_retrying(fd, st, cancel) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

FileKind kind_of_name(int directory, const char* name, const Cancel& cancel) {
    struct stat st;
    if (stat_retrying(directory, name, st, 0, cancel) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

bool entry_exists(int directory, const char* name, const Cancel& cancel) {
    struct stat st;
    return stat_retrying(directory, name, st, AT_SYMLINK_NOFOLLOW, cancel) == 0;
}

bool directory_removed(int directory, const Cancel& cancel) {
    struct stat st;
    return fstat_retrying(directory, st, cancel) == 0 && st.st_nlink == 0;
}

int stamp_of_directory(int directory, DirStamp& stamp, const Cancel& cancel) {
    struct stat st;
    if (fstat_retrying(directory, st, cancel) != 0) return -1;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.modified_s = st.st_mtim.tv_sec;
    stamp.modified_ns = st.st_mtim.tv_nsec;
    stamp.changed_s = st.st_ctim.tv_sec;
    stamp.changed_ns = st.st_ctim.tv_nsec;
    stamp.size = st.st_size;
    stamp.links = st.st_nlink;
    return 0;
}

FileSystemKind kind_of_file_system(int fd, const Cancel& cancel) {
    struct statfs fs;
    if (retrying(cancel, [&] { return ::fstatfs(fd, &fs); }) != 0) return {};
    // Local file systems, changed only through this machine's kernel: ext2 to
    // ext4, xfs, btrfs, tmpfs, ramfs, f2fs, overlayfs, zfs, jfs, reiserfs.
    constexpr std::array<std::uint32_t, 10> local = {0xEF53,     0x58465342, 0x9123683E, 0x01021994,
                                                     0x858458F6, 0xF2F52010, 0x794C7630, 0x2FC12FC1,
                                                     0x3153464A, 0x52654973};
    const bool is_local =
        std::find(local.begin(), local.end(), static_cast<std::uint32_t>(fs.f_type)) != local.end();
    return {is_local, !is_local};
}

int list_directory(int base, const char* name, const std::function<void(std::string_view)>& add,
                   const Cancel& cancel) {
    const int fd = open_retrying(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, cancel);
    if (fd < 0) return -1;
    // fdopendir looks at the descriptor first (a stat that a signal may
    // interrupt), and leaves it open when it fails.
    DIR* dir = nullptr;
    retrying(cancel, [&] { return (dir = ::fdopendir(fd)) == nullptr ? -1 : 0; });
    if (dir == nullptr) return failed_closing(fd);
    // Closed also when `add` throws (an index that runs out of memory), and
    // without disturbing the errno the listing ends with.
    struct Closer {
        DIR* dir;
        ~Closer() {
            const int saved = errno;
            ::closedir(dir);
            errno = saved;
        }
    } closer{dir};
    const struct dirent* entry = nullptr;
    const auto next = [&] {
        errno = 0;
        entry = ::readdir(dir);
        return entry == nullptr && errno != 0 ? -1 : 0;
    };
    while (retrying(cancel, next) == 0 && entry != nullptr) {
        if (!is_dot_or_dot_dot(entry->d_name)) add(entry->d_name);
    }
    return entry == nullptr && errno != 0 ? -1 : 0;
}

#if defined(__linux__)

int watch_directory(const char* path) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    constexpr std::uint32_t watched =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    return ::inotify_add_watch(fd, path, watched) < 0 ? failed_closing(fd) : fd;
}

namespace {

// What one event tells of the directory's entries; false for one that tells nothing.
bool told_by(const struct inotify_event& event, const char* name, DirectoryEvent& told) {
    told = {DirectoryEvent::appeared, {name, ::strnlen(name, event.len)}};
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        told.kind = DirectoryEvent::overflow;
    } else if ((event.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
        told.kind = DirectoryEvent::ended;
    } else if ((event.mask & IN_MOVE_SELF) != 0 || event.len == 0) {
        // The directory moved: its entries are what they were, and it is
        // reached through a descriptor, not by its old path.
        return false;
    } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        told.kind = DirectoryEvent::went;
    }
    return true;
}

}  // namespace

int read_directory_events(int watch, const std::function<void(const DirectoryEvent&)>& seen) {
    // What is queued when the call begins, and no more: events that another
    // program keeps making faster than they are read wait for the next look,
    // so that a look always ends. A read delivers whole events only, and the
    // bytes queued end where an event ends.
    int queued = 0;
    if (::ioctl(watch, FIONREAD, &queued) != 0) return -1;
    alignas(struct inotify_event) char buffer[8192];
    const NeverCancel never;  // the watch never blocks
    for (auto left = static_cast<std::size_t>(queued); left > 0;) {
        const ssize_t got =
            retrying(never, [&] { return ::read(watch, buffer, std::min(left, sizeof buffer)); });
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        if (got == 0) return 0;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            DirectoryEvent told{};
            if (told_by(event, buffer + at + sizeof event, told)) seen(told);
            at += sizeof event + event.len;
        }
        left -= std::min(left, static_cast<std::size_t>(got));
    }
    return 0;
}

#else

int watch_directory(const char*) {
    errno = ENOSYS;
    return -1;
}
int read_directory_events(int, const std::function<void(const DirectoryEvent&)>&) {
    errno = ENOSYS;
    return -1;
}

#endif

}  // namespace nilfile::host
