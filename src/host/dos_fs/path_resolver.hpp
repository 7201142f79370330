#pragma once
// Turns a parsed DOS name that may be any path into the host path to open:
// every component is matched to the directory entry it names, ignoring case
// as on a FAT disk. Used for the listing's name, once a run, so it keeps no
// index: a component that exists under its exact spelling costs one stat,
// any other a pass over its directory. A component that matches nothing is
// used as handed, so the host's own failure (ENOENT, ENOTDIR) says what is
// missing.

#include <string>

#include "host/dos_fs/dos_name.hpp"

namespace nilfile::host {

struct ResolvedPath {
    // Both relative to the working directory's descriptor, or absolute.
    std::string host_path;
    std::string parent;      // the directory that holds the last component
    std::string dos_last;    // the last component of the DOS name, for device names
    bool respelled = false;  // the last component matched an entry spelt otherwise
};

ResolvedPath resolve_path(const DosPath& path, int working_directory);

// Of the entries of `directory` equal to `name` ignoring case: the one of
// exactly that name, or else the first in byte order; empty when none is, or
// the directory cannot be listed.
std::string matching_entry(int base, const std::string& directory, const std::string& name);

}  // namespace nilfile::host
