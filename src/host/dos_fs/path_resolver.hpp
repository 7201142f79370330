#pragma once
// Opens a parsed DOS name that may be any path (the listing's name, typed by
// the operator): every component is matched to the directory entry it names,
// ignoring case as on a FAT disk. Made once a run, so it keeps no index: a
// component that exists under its exact spelling costs one stat, any other a
// pass over its directory. A component that matches nothing is used as
// handed, so the host's own failure (ENOENT, ENOTDIR) says what is missing.

#include <string>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

struct ResolvedPath {
    // Both relative to the base descriptor, or absolute.
    std::string host_path;
    std::string parent;      // the directory that holds the last component
    std::string dos_last;    // the last component of the DOS name, for device names
    bool respelled = false;  // the last component matched an entry spelt otherwise
    // errno of a directory on the way that could be searched but not listed
    // (EACCES: its names of other case cannot be known) or whose listing failed.
    int error = 0;
};

ResolvedPath resolve_path(const DosPath& path, int base, const Cancel& cancel);

// Of the entries of `directory` equal to `name` ignoring case: the one of
// exactly that name, or else the first in byte order; empty when none is.
// `error` is errno when the directory could not be listed.
std::string matching_entry(int base, const std::string& directory, const std::string& name, int& error,
                           const Cancel& cancel);

struct OpenedPath {
    int fd = -1;
    int error = 0;                   // errno when fd is -1
    bool directory_missing = false;  // ENOENT for a missing directory on the path
    bool character_device = false;   // the name that failed is a character device
    std::string dos_last;
};
// Opens the file for reading, without blocking, whatever it is.
OpenedPath open_any_path(const DosPath& path, int base, const Cancel& cancel);

}  // namespace nilfile::host
