#include "share_fs/inode_table.hpp"

#include <unistd.h>

#include <algorithm>

namespace nilfile::share_fs {
namespace {

// FUSE numbers its root 1 (FUSE_ROOT_ID); every other number is a record's address.
constexpr std::uint64_t root_number = 1;

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Descriptor::proc_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

InodeTable::InodeTable(int root) : root_{std::make_shared<const Descriptor>(root), ""} {}

InodeTable::~InodeTable() = default;

InodeTable::Record& InodeTable::record_of(std::uint64_t number) const {
    return *reinterpret_cast<Record*>(static_cast<std::uintptr_t>(number));
}

HeldFile InodeTable::hold(std::uint64_t number) const {
    const std::lock_guard lock(mutex_);
    return number == root_number ? root_ : record_of(number).file;
}

std::uint64_t InodeTable::remember(int path_fd, const struct stat& status, std::string_view name) {
    auto descriptor = std::make_shared<const Descriptor>(path_fd);
    const std::lock_guard lock(mutex_);
    std::unique_ptr<Record>& slot = records_[{status.st_dev, status.st_ino}];
    if (!slot) {
        slot = std::make_unique<Record>();
        slot->device = status.st_dev;
        slot->inode = status.st_ino;
    }
    slot->file = {std::move(descriptor), std::string(name)};
    ++slot->lookups;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(slot.get()));
}

void InodeTable::forget(std::uint64_t number, std::uint64_t count) {
    if (number == root_number) return;
    const std::lock_guard lock(mutex_);
    Record& record = record_of(number);
    record.lookups -= std::min(count, record.lookups);
    if (record.lookups == 0) records_.erase({record.device, record.inode});
}

}  // namespace nilfile::share_fs
