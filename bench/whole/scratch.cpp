/*
 * Makes, checks and removes the directories the measured programs fill. ScratchRoot and
 * CaseDirectory tie a directory's life to an object, and both clean up through remove_tree.
 * Directory contents are read whole by read_directory before anything is done with them, for
 * removal and for checking alike.
 */
#include "scratch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "listing.hpp"

namespace nilfile::bench {
namespace {

namespace fs = std::filesystem;

// The type comes straight from readdir, which saves a stat per name; some file systems report it
// as unknown.
struct DirectoryEntry {
    std::string name;
    unsigned char type;
};

std::vector<DirectoryEntry> read_directory(const fs::path& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) throw std::runtime_error("cannot read directory " + path.string());
    std::vector<DirectoryEntry> entries;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        // "." and ".." must go: remove_tree descends into directories and would otherwise climb
        // out of its own tree.
        if (name != "." && name != "..") entries.push_back({std::string(name), e->d_type});
    }
    return entries;
}

// A directory that cannot be removed is told, not thrown: the benchmark goes on.
void remove_tree_noting_failure(const fs::path& path) noexcept {
    // Called from destructors, where an exception that got out would end the whole benchmark.
    try {
        remove_tree(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nilfile_whole_run: cannot remove %s: %s\n", path.c_str(), e.what());
    }
}

}  // namespace

ScratchRoot::ScratchRoot(const fs::path& parent) : made_("nilfile-whole", parent) {}

// Emptied the fast way first; the directory itself goes with made_.
ScratchRoot::~ScratchRoot() { remove_tree_noting_failure(path()); }

CaseDirectory::CaseDirectory(const fs::path& path, const fs::path& listing) : path_(path) {
    fs::create_directory(path_);
    // A hard link copies no data, but it needs `listing` on the same file system. Removing the
    // case directory drops only this name, not the original.
    if (!listing.empty()) fs::create_hard_link(listing, path_ / listing_name);
}

CaseDirectory::~CaseDirectory() { remove_tree_noting_failure(path_); }

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link to a directory is left alone and its target
    // is not emptied. A missing path ends here too.
    if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
    // Names are read first and removed after, so removing never races the directory's own reading.
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const DirectoryEntry& e : read_directory(path)) {
        // A directory of unknown type goes to unlinkat, which refuses it; the remove_all at the
        // end then takes it, along with the emptied directory itself.
        if (e.type == DT_DIR) {
            remove_tree(path / e.name);
        } else {
            ::unlinkat(dir, e.name.c_str(), 0);
        }
    }
    ::close(dir);
    fs::remove_all(path, ignored);  // anything of a type readdir did not tell
}

void sync_file_system(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing only steadies the timings, so a path that cannot be opened is passed over.
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

void require_free_inodes(const fs::path& path, std::size_t files) {
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0 || space.f_files == 0) return;  // no inode limit to tell
    if (space.f_favail < files)
        throw std::runtime_error("the file system of " + path.string() + " has " +
                                 std::to_string(space.f_favail) + " free inodes, the benchmark needs " +
                                 std::to_string(files));
}

// Names within a directory are unique and each one counted is in `expected`, so equal counts mean
// equal sets, and the subtraction below cannot go under zero. With 898 of 900 found, the message
// is "2 of 900 files missing".
std::string check_directory(const fs::path& path, const std::unordered_set<std::string>& expected) {
    std::size_t found = 0;
    for (const DirectoryEntry& e : read_directory(path)) {
        if (e.name == listing_name) continue;
        if (expected.count(e.name) == 0) return "unexpected name in the directory: " + e.name;
        if (e.type != DT_REG) return "not a regular file: " + e.name;
        ++found;
    }
    if (found != expected.size())
        return std::to_string(expected.size() - found) + " of " + std::to_string(expected.size()) +
               " files missing";
    return {};
}

}  // namespace nilfile::bench
