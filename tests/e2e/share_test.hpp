#pragma once
// Tests on the network share (tests/share_fs/): each mounts one of its own.
// Where FUSE cannot be used the test is skipped, unless NILFILE_REQUIRE_FUSE=1
// says that it must be usable here (tools/test sets it when run as root):
// then the test fails.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "share_fs/share_mount.hpp"

namespace nilfile::testing {

inline bool fuse_required() {
    const char* required = std::getenv("NILFILE_REQUIRE_FUSE");
    return required != nullptr && std::string_view(required) == "1";
}

// What is in a directory (the backing one, say), by name.
inline std::set<std::string> names_in(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// A file made as another host would make it on the share.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The user nobody, whom no permission check lets through as it does root.
inline constexpr uid_t nobody = 65534;

// Runs `body` in a child process as the user nobody: what it returns (0 to
// 254), or -1 when the child could not become nobody or did not end by itself.
inline int as_nobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

class ShareTest : public ::testing::Test {
protected:
    // Mounts a share for the test; false (the test skipped or failed) when
    // there is none, and the test must return.
    bool mounted(const ShareOptions& options = {}) {
        share_ = std::make_unique<ShareMount>(options);
        if (share_->mounted()) return true;
        tell_no_share(*share_);
        return false;
    }
    ShareMount& share() { return *share_; }
    // Unmounts it now, as the test's end would.
    void unmount() { share_.reset(); }

private:
    static void tell_no_share(const ShareMount& share) {
        if (!share.failure().empty()) {
            ADD_FAILURE() << share.failure();
        } else if (fuse_required()) {
            ADD_FAILURE() << "NILFILE_REQUIRE_FUSE=1, but FUSE cannot be used: " << share.unavailable();
        } else {
            GTEST_SKIP() << "FUSE cannot be used here: " << share.unavailable();
        }
    }

    std::unique_ptr<ShareMount> share_;
};

}  // namespace nilfile::testing
