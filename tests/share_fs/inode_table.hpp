#pragma once
// The files the kernel knows by number. Each is held by an O_PATH descriptor
// of the backing file, so that every later call on the number reaches that
// file, and is counted by the kernel's lookups, so that it is let go when the
// kernel forgets it. The number handed to the kernel is the record's address
// (the root is number 1, as FUSE wants it).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace nilfile::share_fs {

// A descriptor, closed when the last holder lets it go.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }
    // The descriptor as a path that can be opened with any flags, which an
    // O_PATH descriptor itself cannot be.
    std::string proc_path() const;

private:
    int fd_;
};

using SharedDescriptor = std::shared_ptr<const Descriptor>;

// What a call needs of a known file: its descriptor, held for the call even
// if a lookup replaces it meanwhile, and the name it was last looked up by.
struct HeldFile {
    SharedDescriptor descriptor;
    std::string name;
    int fd() const { return descriptor->fd(); }
};

class InodeTable {
public:
    // The root is the backing directory, held by `root` (an O_PATH descriptor).
    explicit InodeTable(int root);
    InodeTable(const InodeTable&) = delete;
    InodeTable& operator=(const InodeTable&) = delete;
    ~InodeTable();

    HeldFile hold(std::uint64_t number) const;
    int root_fd() const { return root_.descriptor->fd(); }

    // A lookup found `name`, opened as `path_fd` (O_PATH; the table takes it)
    // with status `status`: the file's number, counted once more. A file seen
    // again under its device and inode number takes the new descriptor, since
    // the old one may be of a file that was removed and whose inode number
    // the file system gave to this one.
    std::uint64_t remember(int path_fd, const struct stat& status, std::string_view name);
    // The kernel let go of `count` lookups of the number.
    void forget(std::uint64_t number, std::uint64_t count);

private:
    struct Record {
        HeldFile file;
        std::uint64_t lookups = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    Record& record_of(std::uint64_t number) const;

    mutable std::mutex mutex_;
    HeldFile root_;
    std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Record>> records_;
};

}  // namespace nilfile::share_fs
