#pragma once
// The files the kernel knows by number. The table holds no descriptor of
// its own for them: a share may hold far more files than a process may have
// open. Each file is known by where it was last seen (its directory's record
// and its name there), and each call opens it afresh from the backing
// directory (an O_PATH descriptor, the path never leaving the backing
// directory nor following a link on the way), so that every call is made on
// what is there now. A file is counted by the kernel's lookups and let go
// when the kernel forgets it. Numbers are handed out in turn and never
// again (the root is number 1, as FUSE wants it).
//
// A file is known by its device, its inode number and its birth time where
// the backing file system keeps one: an inode number that the backing reuses
// for a new file (the old one removed behind the mount) is a new file to the
// kernel, as a network file system's handle, which carries a generation,
// would be. Known by number alone, a new directory would take the place of
// the removed one in the kernel's cache, with every name the kernel still
// remembers in it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace nilfile::share_fs {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t born_seconds = 0;  // 0 and 0 where the file system keeps no birth time
    std::uint32_t born_nanoseconds = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of `name` in the directory `dir`, whose status is `status`
// (a link is not followed).
FileIdentity identity_of(int dir, const char* name, const struct stat& status);

// A descriptor, closed with it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int fd() const { return fd_; }
    // The descriptor as a path that can be opened with any flags, which an
    // O_PATH descriptor itself cannot be.
    std::string proc_path() const;

private:
    int fd_;
};

// A known file as a call finds it: open (O_PATH) for the call, with the name
// it was last looked up by; or the error that opening it met.
struct HeldFile {
    Descriptor descriptor{-1};
    std::string name;
    int error = 0;
    explicit operator bool() const { return error == 0; }
    int fd() const { return descriptor.fd(); }
};

class InodeTable {
public:
    // The root is the backing directory, held by `root` (an O_PATH descriptor).
    explicit InodeTable(int root);
    InodeTable(const InodeTable&) = delete;
    InodeTable& operator=(const InodeTable&) = delete;
    ~InodeTable();

    HeldFile hold(std::uint64_t number) const;
    int root_fd() const { return root_; }

    // A lookup found the file `file` as `name` in the directory `parent`:
    // the file's number, counted once more. A file seen again is now where
    // it was seen last.
    std::uint64_t remember(std::uint64_t parent, std::string_view name, const FileIdentity& file);
    // A rename through the mount put the file there: a known file moves with it.
    void moved(std::uint64_t parent, std::string_view name, const FileIdentity& file);
    // The kernel let go of `count` lookups of the number.
    void forget(std::uint64_t number, std::uint64_t count);

private:
    struct Record {
        std::shared_ptr<const Record> parent;  // kept while a file in it is known; none for the root
        std::string name;
        std::uint64_t number = 0;
        std::uint64_t lookups = 0;
        FileIdentity identity;
    };
    std::shared_ptr<Record> shared_record(std::uint64_t number) const;
    std::string path_of(const Record& record) const;

    const int root_;
    mutable std::mutex mutex_;
    std::shared_ptr<Record> root_record_;
    std::uint64_t last_number_;
    std::map<FileIdentity, std::shared_ptr<Record>> by_file_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Record>> by_number_;
};

}  // namespace nilfile::share_fs
