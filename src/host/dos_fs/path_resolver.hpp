#pragma once
// Opens a parsed DOS name that may be any path (the listing's name), each
// component matched to its entry by the index's rule (variant_index.hpp).
// Made once a run, so it keeps no index: an exact spelling costs one stat,
// any other a listing of its directory. A component that matches nothing is
// used as handed, so the host's own failure (ENOENT, ENOTDIR) says what is
// missing.

#include <string>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

struct OpenedPath {
    int fd = -1;
    int error = 0;                   // errno when fd is -1
    bool directory_missing = false;  // ENOENT for a missing directory on the path
    bool character_device = false;   // the name that failed is a character device
    std::string dos_last;            // the last component of the DOS name, for device names
};
// Opens the file for reading, without blocking, whatever it is; returns its
// descriptor or why not. Names are relative to `base`, or absolute.
OpenedPath open_any_path(const DosPath& path, int base, const Cancel& cancel);

}  // namespace nilfile::host
