/*
 * Flattens a request into bytes and rebuilds it, moves one message with at most one descriptor
 * across a socket, and puts a wait status into words. encode and decode share one layout and must
 * change together. send_message and receive_message know nothing of it: they also carry Started
 * and Ended as raw memory, so both ends must agree on those structs.
 */
#include "protocol.hpp"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace nilfile::bench {

bool Ended::exited_zero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string Ended::describe() const {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string encode(const Request& request) {
    std::string bytes(1, static_cast<char>(request.start));
    bytes += request.directory;
    bytes += '\0';
    for (const std::string& a : request.arguments) {
        bytes += a;
        bytes += '\0';
    }
    return bytes;
}

bool decode(const char* bytes, std::size_t size, Request& request) {
    // The final NUL keeps strlen below inside the message, whatever the other bytes are.
    if (size < 2 || bytes[size - 1] != '\0') return false;
    if (bytes[0] != static_cast<char>(Start::terminal) && bytes[0] != static_cast<char>(Start::plain))
        return false;
    request.start = static_cast<Start>(bytes[0]);
    std::vector<std::string> words;
    // For the 7 bytes of "p/d", NUL, "ls", NUL, at goes from 1 to 4 to 7 and the words are "/d"
    // and "ls". An empty argument survives as an empty word.
    for (std::size_t at = 1; at < size;) {
        const std::size_t length = std::strlen(bytes + at);
        words.emplace_back(bytes + at, length);
        at += length + 1;
    }
    if (words.size() < 2) return false;
    request.directory = words.front();
    request.arguments.assign(words.begin() + 1, words.end());
    return true;
}

bool send_message(int socket, const void* bytes, std::size_t size, int fd) {
    iovec part{const_cast<void*>(bytes), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that would
    // end the process.
    do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

long receive_message(int socket, void* buffer, std::size_t capacity, int& fd) {
    fd = -1;
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // The descriptor arrives close-on-exec, so a program started later does not inherit it; copies
    // made with dup2 lack the flag and stay open.
    do got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); got > 0 && header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
    }
    return static_cast<long>(got);
}

}  // namespace nilfile::bench
