#include "host/terminal/terminal_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "host/terminal/signals.hpp"

namespace nilfile::host {
namespace {

// Opens the device of out_fd again, for writing without blocking; -1 when
// that fails or gives another device than the one standard output is.
int open_same_terminal(int out_fd) {
    struct stat shared {};
    if (::fstat(out_fd, &shared) != 0 || !S_ISCHR(shared.st_mode)) return -1;
    std::array<char, 256> name{};
    std::string candidates[2];
    if (::ttyname_r(out_fd, name.data(), name.size()) == 0) candidates[0] = name.data();
    // The descriptor's own link opens the device anew, even where its name is not visible.
    candidates[1] = "/proc/self/fd/" + std::to_string(out_fd);
    for (const std::string& path : candidates) {
        if (path.empty()) continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == shared.st_rdev)
            return fd;
        ::close(fd);
    }
    return -1;
}

bool stop_arrived() { return stop_pending(); }

}  // namespace

TerminalOutput::TerminalOutput(int out_fd) : shared_fd_(out_fd), fd_(out_fd) {
    const int own = open_same_terminal(out_fd);
    if (own >= 0) {
        fd_ = own;
        owned_ = true;
    }
}

TerminalOutput::~TerminalOutput() { close(); }

WriteOutcome TerminalOutput::write_frame(std::string_view bytes) const {
    return write_bounded(fd_, bytes, &stop_arrived);
}

WriteOutcome TerminalOutput::write_last(std::string_view bytes) const { return write_bounded(fd_, bytes); }

void TerminalOutput::close() {
    if (!owned_) return;
    ::close(fd_);
    fd_ = shared_fd_;
    owned_ = false;
}

}  // namespace nilfile::host
