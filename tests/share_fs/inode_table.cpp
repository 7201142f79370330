/*
 * Turns the kernel's file numbers into files opened afresh from the backing directory. A lookup
 * goes through remember, which finds or makes a record by identity; hold later follows the
 * record's parents to rebuild a path and opens it, and forget drops the record once its lookups
 * are used up. One mutex guards the records and both maps, while the opening itself runs outside
 * it.
 */
#include "share_fs/inode_table.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace nilfile::share_fs {
namespace {

// FUSE numbers its root 1 (FUSE_ROOT_ID).
constexpr std::uint64_t root_number = 1;

// The file at `path` under the backing directory, itself (a link is not
// followed), reached through directories only: a link put in the way
// behind the mount cannot lead the call out of the backing directory.
int open_beneath(int root, const std::string& path) {
    open_how how{};
    // With O_PATH and O_NOFOLLOW together, a link as the last component is opened itself even
    // under RESOLVE_NO_SYMLINKS; a link earlier in the path fails the call.
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
}

}  // namespace

FileIdentity identity_of(int dir, const char* name, const struct stat& status) {
    FileIdentity identity{.device = status.st_dev, .inode = status.st_ino};
    struct statx birth {};
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth) == 0 &&
        (birth.stx_mask & STATX_BTIME) != 0) {
        identity.born_seconds = birth.stx_btime.tv_sec;
        identity.born_nanoseconds = birth.stx_btime.tv_nsec;
    }
    return identity;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Descriptor::proc_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

InodeTable::InodeTable(int root)
    : root_(root), root_record_(std::make_shared<Record>()), last_number_(root_number) {}

InodeTable::~InodeTable() { ::close(root_); }

std::shared_ptr<InodeTable::Record> InodeTable::shared_record(std::uint64_t number) const {
    // An unknown number makes at throw std::out_of_range, so a number is good only from its
    // remember to its last forget. The caller holds mutex_.
    return number == root_number ? root_record_ : by_number_.at(number);
}

// Collects names up to the root and joins them in reverse: b in directory a gives ./a/b, and the
// root itself gives a single dot.
std::string InodeTable::path_of(const Record& record) const {
    std::vector<const std::string*> names;
    for (const Record* r = &record; r->parent; r = r->parent.get()) {
        // Deeper than any path can be: directories moved behind the mount
        // left records that name each other. The call finds nothing there.
        if (names.size() > PATH_MAX / 2) return {};
        names.push_back(&r->name);
    }
    std::string path = ".";
    for (auto it = names.rbegin(); it != names.rend(); ++it) path.append("/").append(**it);
    return path;
}

HeldFile InodeTable::hold(std::uint64_t number) const {
    std::string path;
    std::string name;
    {
        const std::lock_guard lock(mutex_);
        const std::shared_ptr<Record> record = shared_record(number);
        path = path_of(*record);
        name = record->name;
    }
    const int fd = path.empty() ? -1 : open_beneath(root_, path);
    const int error = fd >= 0 ? 0 : path.empty() ? ELOOP : errno;
    return HeldFile{Descriptor(fd), std::move(name), error};
}

std::uint64_t InodeTable::remember(std::uint64_t parent, std::string_view name, const FileIdentity& file) {
    const std::lock_guard lock(mutex_);
    // Indexing makes an empty slot for an identity not seen before; a second hard link has the
    // same identity and gets the same number back.
    std::shared_ptr<Record>& slot = by_file_[file];
    if (!slot) {
        slot = std::make_shared<Record>();
        slot->number = ++last_number_;
        slot->identity = file;
        by_number_[slot->number] = slot;
    }
    slot->parent = shared_record(parent);
    slot->name = name;
    ++slot->lookups;
    return slot->number;
}

void InodeTable::moved(std::uint64_t parent, std::string_view name, const FileIdentity& file) {
    const std::lock_guard lock(mutex_);
    const auto it = by_file_.find(file);
    if (it == by_file_.end()) return;
    it->second->parent = shared_record(parent);
    it->second->name = name;
}

void InodeTable::forget(std::uint64_t number, std::uint64_t count) {
    if (number == root_number) return;
    const std::lock_guard lock(mutex_);
    const std::shared_ptr<Record> record = shared_record(number);
    // The counts are unsigned, so the subtraction is capped: 2 lookups less 5 leaves 0 instead of
    // wrapping round.
    record->lookups -= std::min(count, record->lookups);
    if (record->lookups > 0) return;
    by_file_.erase(record->identity);
    by_number_.erase(number);
}

}  // namespace nilfile::share_fs
