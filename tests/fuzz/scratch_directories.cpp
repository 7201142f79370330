/*
 * Makes a base directory with two siblings in it, one to work in and one that has to stay as it
 * was, and describes what lies in them. The constructor fills the second sibling and keeps a text
 * snapshot of the surroundings; outside_changes() takes a new one and compares the two strings.
 * Snapshots rest on directory_names(), whose sorting makes them comparable, and on entry_state(),
 * which looks at a link itself. The inspecting functions report a failed call as an empty or
 * missing result.
 */
#include "fuzz/scratch_directories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>

#include "fuzz/printable.hpp"

namespace nilfile::fuzz {

namespace {

constexpr const char* beside_contents = "outside the scratch directory\n";

EntryState::Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryState::Kind::regular;
    if (S_ISDIR(mode)) return EntryState::Kind::directory;
    if (S_ISFIFO(mode)) return EntryState::Kind::fifo;
    if (S_ISLNK(mode)) return EntryState::Kind::symlink;
    if (S_ISSOCK(mode)) return EntryState::Kind::socket;
    return EntryState::Kind::other;
}

bool write_file(const std::string& path, const std::string& contents) {
    // O_EXCL makes the open fail when the name already exists, even as a link, so nothing is
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure too.
    const bool written =
        ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(fd);
    return written;
}

}  // namespace

ScratchDirectories::ScratchDirectories() {
    try {
        made_.emplace("nilfile-dos-names");
    } catch (const std::exception&) {
        return;  // not ready
    }
    base_ = made_->path().string();
    scratch_ = base_ + "/scratch";
    beside_ = base_ + "/beside";
    if (::mkdir(scratch_.c_str(), 0755) != 0 || ::mkdir(beside_.c_str(), 0755) != 0) return;
    if (!write_file(beside_ + "/" + beside_file, beside_contents)) return;
    if (::mkdir((beside_ + "/" + beside_directory).c_str(), 0755) != 0) return;
    // Taken only after everything is in place, or the constructor's own entries would later count
    // as changes.
    outside_as_made_ = snapshot_outside();
    ready_ = true;
}

void ScratchDirectories::empty_scratch() const {
    // The names are collected before the first removal, so the directory is not changed while it
    // is being read.
    for (const std::string& name : directory_names(scratch_)) {
        std::error_code ignored;
        // Links are removed, never followed.
        std::filesystem::remove_all(in_scratch(name), ignored);
    }
}

std::string ScratchDirectories::snapshot_outside() const {
    std::string snapshot = "base holds:";
    for (const std::string& name : directory_names(base_)) snapshot.append(" ").append(printable(name));
    snapshot += "; beside holds:";
    for (const std::string& name : directory_names(beside_)) {
        const EntryState state = entry_state(beside_ + "/" + name);
        snapshot.append(" ").append(printable(name));
        snapshot.append(" (kind ").append(std::to_string(static_cast<int>(state.kind)));
        snapshot.append(", size ").append(std::to_string(state.size));
        snapshot.append(", ").append(printable(state.contents)).append(")");
        // One level down only the names are noted, not sizes or contents.
        if (state.kind == EntryState::Kind::directory) {
            for (const std::string& inner : state.names)
                snapshot.append(" [").append(printable(inner)).append("]");
        }
    }
    return snapshot;
}

std::string ScratchDirectories::outside_changes() const {
    const std::string now = snapshot_outside();
    if (now == outside_as_made_) return "";
    return "was: " + outside_as_made_ + "\nnow: " + now;
}

EntryState entry_state(const std::string& path) {
    EntryState state;
    struct stat st {};
    // Any lstat failure, not just an absent entry, leaves the kind as missing.
    if (::lstat(path.c_str(), &st) != 0) return state;
    state.kind = kind_of(st.st_mode);
    state.size = st.st_size;
    switch (state.kind) {
        case EntryState::Kind::regular:
            // One byte more than lstat's size is asked for, so a file that grew in between shows
            // contents longer than its size: for 30 bytes it asks for 31 and normally gets 30.
            state.contents = first_bytes(path, static_cast<std::size_t>(st.st_size) + 1);
            break;
        case EntryState::Kind::symlink: {
            std::string target(4096, '\0');
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            // readlink adds no terminator, so its count sets the length; a failure gives an empty
            // target.
            target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            state.link_target = target;
            break;
        }
        case EntryState::Kind::directory: state.names = directory_names(path); break;
        default: break;
    }
    return state;
}

std::vector<std::string> directory_names(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened looks the same as an empty one.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, and callers compare the results.
    std::sort(names.begin(), names.end());
    return names;
}

Resolved resolve(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link or a loop of links ends here as nothing.
    if (::stat(path.c_str(), &st) != 0) return Resolved::nothing;
    if (S_ISREG(st.st_mode)) return Resolved::regular;
    if (S_ISDIR(st.st_mode)) return Resolved::directory;
    if (S_ISSOCK(st.st_mode)) return Resolved::socket;
    if (S_ISFIFO(st.st_mode)) return Resolved::fifo;
    return Resolved::device;
}

std::string first_bytes(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        // Zero is the end of the file and a negative count an error; both keep the bytes read so
        // far.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The count includes the descriptor that directory_names() itself holds while reading: with only
// 0, 1 and 2 open it gives 4. Compare two results of this function, not one with a fixed number.
int open_descriptors() { return static_cast<int>(directory_names("/proc/self/fd").size()); }

}  // namespace nilfile::fuzz
