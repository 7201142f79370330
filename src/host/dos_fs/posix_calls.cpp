#include "host/dos_fs/posix_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace nilfile::host {

namespace {

int open_retrying(int directory, const char* name, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::openat(directory, name, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISCHR(mode)) return FileKind::character_device;
    return FileKind::other;
}

Timestamp timestamp_of(const struct timespec& ts) { return {ts.tv_sec, ts.tv_nsec}; }

}  // namespace

int hold_directory(const char* path) {
#ifdef O_PATH
    return open_retrying(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
#else
    return open_retrying(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
#endif
}

int open_directory(int base, const char* name) {
    return open_retrying(base, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

int open_for_input(int directory, const char* name) {
    // Non-blocking, so that a FIFO without a partner or a device that waits
    // for a carrier cannot hang the open, and so that a read of either never
    // blocks: the caller waits with a timeout instead, and can be stopped.
    return open_retrying(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

int name_unreadable_entry(int directory, const char* name) {
    int fd;
    do fd = ::openat(directory, name, O_PATH | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const FileKind kind = kind_of_descriptor(fd);
    if (kind == FileKind::character_device || kind == FileKind::other) return fd;
    ::close(fd);
    return -1;
}

int create_exclusive(int directory, const char* name) {
    return open_retrying(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                         0666);
}

int close_descriptor(int fd) {
    // On Linux the descriptor is gone even when close reports EINTR; retrying
    // could close a descriptor opened meanwhile.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return -1;
}

int read_fully(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& delivered) {
    delivered = 0;
    while (delivered < size) {
        const ssize_t n = ::read(fd, buffer + delivered, size - delivered);
        if (n > 0) {
            delivered += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) break;  // end of file
        if (errno == EINTR) continue;
        return -1;
    }
    return 0;
}

ReadOnce read_nonblocking(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return {static_cast<std::size_t>(n), false, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, 0};
        return {0, false, errno};
    }
}

void wait_until_readable(int fd, int timeout_ms) {
    // A signal ends the wait early (EINTR), which is what the caller wants:
    // it looks at the stop request after every wait.
    struct pollfd p {
        fd, POLLIN, 0
    };
    ::poll(&p, 1, timeout_ms);
}

FileKind kind_of_descriptor(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

FileKind kind_of_name(int directory, const char* name) {
    struct stat st;
    if (::fstatat(directory, name, &st, 0) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

bool entry_exists(int directory, const char* name) {
    struct stat st;
    return ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool directory_removed(int directory) {
    struct stat st;
    return ::fstat(directory, &st) == 0 && st.st_nlink == 0;
}

int stamp_of_directory(int directory, DirStamp& stamp) {
    struct stat st;
    if (::fstat(directory, &st) != 0) return -1;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.modified = timestamp_of(st.st_mtim);
    stamp.changed = timestamp_of(st.st_ctim);
    stamp.size = st.st_size;
    stamp.links = st.st_nlink;
    return 0;
}

Timestamp wall_clock() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return timestamp_of(ts);
}

int list_directory_into(int directory, void (*add)(void* context, const char* name, std::size_t length),
                        void* context) {
    // A descriptor of its own: the listing moves its read position and closes it.
    const int fd = open_directory(directory, ".");
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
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
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        add(context, name, std::strlen(name));
    }
    return errno == 0 ? 0 : -1;
}

}  // namespace nilfile::host
