#pragma once
// The working directory, where the placeholders are probed and created: a
// descriptor held open (names are opened relative to it, no paths joined),
// the index of its entries, and the watch that keeps the index current.
//
// The index is built only when a name is not found by its exact spelling: a
// pass over a listing whose files all exist never lists the directory. An
// answer the index gives is checked with the kernel wherever that costs
// nothing extra: "may be there" is followed by the open, which tells for
// certain. Only "not there" and "there under another spelling" rest on the
// index, so only those first bring it up to date.

#include <cstdint>
#include <string>

#include "host/dos_fs/directory_index.hpp"
#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/notify_watch.hpp"
#include "host/dos_fs/stamp_watch.hpp"

namespace nilfile::host {

class WorkingDirectory {
public:
    WorkingDirectory(std::string path, const DosFsOptions& options);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    // The descriptor names are opened relative to; -1 with errno when the
    // directory cannot be opened.
    int descriptor();

    struct Outcome {
        int fd = -1;
        int error = 0;                   // errno when fd is -1
        bool directory_missing = false;  // ENOENT because the directory itself has gone
        // When the entry is a socket or device that would not open for
        // reading: a descriptor that only names it (O_PATH), else -1. The
        // caller closes it.
        int unreadable = -1;
    };
    // Opens for reading the entry a name in capitals names: the entry of
    // exactly that name, or else the first in byte order equal to it
    // ignoring case. Both may throw std::bad_alloc (the index).
    Outcome open_for_input(const HostName& name);
    // Creates the empty placeholder of a name in capitals, exclusively:
    // EEXIST when an entry equal to it ignoring case exists. A "not there"
    // from the probe of the same name just before is trusted.
    Outcome create(const HostName& name);

    // How many times the directory has been listed.
    std::uint64_t listings() const { return listings_; }
    // Whether changes are learnt by notification just now (else by stamps).
    bool notified() const { return notifying_; }
    std::size_t index_bytes() const { return index_.memory_bytes(); }

private:
    // Brings the index up to date; true when what it holds under `key` may
    // have changed. When the directory cannot be listed the index stays unbuilt.
    bool make_current(std::uint32_t key);
    void rebuild();
    Outcome failed(int error);
    // The failed open of `name` for reading; a socket or device is named by an O_PATH descriptor.
    Outcome failed_open(int dir, const char* name, int error);

    std::string path_;
    int fd_ = -1;
    DirectoryIndex index_;
    bool built_ = false;
    bool notifying_;
    NotifyWatch notify_;
    StampWatch stamps_;
    HostName fresh_missing_;  // the name the last probe found missing, until the next call
    bool has_fresh_missing_ = false;
    std::uint64_t listings_ = 0;
};

}  // namespace nilfile::host
