#pragma once
// A directory of its own for a test, a fuzz target or a benchmark that works
// on the real file system: made fresh and empty under the temporary directory
// ($TMPDIR, else /tmp) or a parent given, and removed with everything in it
// at the end (links removed, never followed).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace nilfile::testing {

class TempDir {
public:
    // Named PREFIX-XXXXXX, the Xs made unique. Throws std::runtime_error when
    // it cannot be made.
    explicit TempDir(std::string_view prefix = "nilfile-test", const std::filesystem::path& parent = {}) {
        const std::filesystem::path in = parent.empty() ? std::filesystem::temp_directory_path() : parent;
        std::string pattern = (in / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a directory " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A file of the directory holding exactly these bytes.
    void write_file(const std::string& name, std::string_view contents) const {
        std::ofstream file(path_ / name, std::ios::binary);
        file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace nilfile::testing
