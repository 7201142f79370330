#include "share_fs/init_reply.hpp"

#include <linux/fuse.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace nilfile::share_fs {
namespace {

// The kernel sends nothing before INIT is answered, so the first answer is INIT's.
std::atomic<bool> init_answered{false};

ssize_t write_answer(int fd, iovec* parts, int count, void* /*user*/) {
    if (!init_answered.exchange(true) && count >= 2 && parts[1].iov_len >= sizeof(fuse_init_out)) {
        fuse_init_out answer{};
        std::memcpy(&answer, parts[1].iov_base, sizeof answer);
        answer.flags |= FUSE_PARALLEL_DIROPS;
        std::memcpy(parts[1].iov_base, &answer, sizeof answer);
    }
    return ::writev(fd, parts, count);
}

ssize_t read_request(int fd, void* buffer, std::size_t size, void* /*user*/) {
    return ::read(fd, buffer, size);
}

}  // namespace

int allow_parallel_lookups(fuse_session* session) {
    static const fuse_custom_io traffic{write_answer, read_request, nullptr, nullptr};
    // The session keeps the mount's own descriptor for unmounting; requests and answers go through a copy.
    const int fd = ::dup(fuse_session_fd(session));
    if (fd < 0) return -1;
    return fuse_session_custom_io(session, &traffic, fd);
}

}  // namespace nilfile::share_fs
