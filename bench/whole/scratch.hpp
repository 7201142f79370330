#pragma once
// The directories the benchmark works in: one scratch root per benchmark run
// on the disk the program would use, one fresh case directory per measured
// program and run inside it. Both are removed with everything in them, so a
// million placeholders never stay behind.

#include <filesystem>
#include <string>
#include <unordered_set>

#include "support/temp_dir.hpp"

namespace nilfile::bench {

class ScratchRoot {
public:
    // A new directory under `parent` (the temporary directory when empty).
    explicit ScratchRoot(const std::filesystem::path& parent);
    ~ScratchRoot();
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;
    const std::filesystem::path& path() const { return made_.path(); }

private:
    testing::TempDir made_;
};

class CaseDirectory {
public:
    // An empty directory holding only the listing (linked from `listing`, when given).
    CaseDirectory(const std::filesystem::path& path, const std::filesystem::path& listing);
    ~CaseDirectory();
    CaseDirectory(const CaseDirectory&) = delete;
    CaseDirectory& operator=(const CaseDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes a directory and everything in it, one unlink per name.
void remove_tree(const std::filesystem::path& path);
// Writes out everything the file system holds dirty, so that what one
// measured run wrote is not written back during the next.
void sync_file_system(const std::filesystem::path& path);

// Throws when the file system cannot hold this many more files.
void require_free_inodes(const std::filesystem::path& path, std::size_t files);

// Empty when the directory holds exactly the expected regular files (and the
// listing), otherwise what is wrong.
std::string check_directory(const std::filesystem::path& path,
                            const std::unordered_set<std::string>& expected);

}  // namespace nilfile::bench
