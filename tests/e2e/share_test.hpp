#pragma once
// Tests on the network share (tests/share_fs/): each mounts one of its own.
// Where FUSE cannot be used the test is skipped, unless NILFILE_REQUIRE_FUSE=1
// says that it must be usable here (tools/test sets it when run as root):
// then the test fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
