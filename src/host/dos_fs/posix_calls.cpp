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

int open_retrying(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISCHR(mode)) return FileKind::character_device;
    return FileKind::other;
}

DirStamp stamp_from(const struct stat& st) {
    DirStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.mtime_sec = st.st_mtim.tv_sec;
    s.mtime_nsec = st.st_mtim.tv_nsec;
    s.ctime_sec = st.st_ctim.tv_sec;
    s.ctime_nsec = st.st_ctim.tv_nsec;
    s.size = st.st_size;
    s.links = st.st_nlink;
    return s;
}

}  // namespace

int open_for_input(const std::string& path) {
    // Non-blocking, so that a FIFO without a partner or a device that waits
    // for a carrier cannot hang the open, and so that a read of either never
    // blocks: the caller waits with a timeout instead, and can be stopped.
    return open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

int create_exclusive(const std::string& path) {
    return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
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

ReadOnce read_nonblocking(int fd, std::uint8_t* buffer, std::size_t size) {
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
    struct pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
}

FileKind kind_of_descriptor(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

FileKind kind_of_path(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileKind::missing;
    return kind_of_mode(st.st_mode);
}

bool entry_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int stamp_of(const std::string& directory, DirStamp& stamp) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    stamp = stamp_from(st);
    return 0;
}

std::int64_t wall_clock_ns() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int list_directory_into(const std::string& directory, DirStamp& stamp,
                        void (*add)(void* context, const char* name), void* context) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return -1;
    struct stat st;
    if (::fstat(::dirfd(dir), &st) != 0) {
        const int saved = errno;
        ::closedir(dir);
        errno = saved;
        return -1;
    }
    stamp = stamp_from(st);
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        add(context, name);
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return saved == 0 ? 0 : -1;
}

}  // namespace nilfile::host
