#pragma once
// Turns a parsed DOS name into the host path to open: every component is
// matched to the directory entry it names, ignoring case as on a FAT disk.
// A component that matches nothing is used as handed, so the host's own
// failure (ENOENT, ENOTDIR) says what is missing.

#include <string>

#include "host/dos_fs/directory_cache.hpp"
#include "host/dos_fs/dos_name.hpp"

namespace nilfile::host {

struct ResolvedPath {
    std::string host_path;    // what to hand to the kernel
    std::string parent;       // host path of the directory that holds the last component
    std::string last_name;    // host name of the last component (matched or as handed)
    std::string dos_last;     // the last component of the DOS name, for device names
    bool last_matched = false;  // an existing entry matched the last component
    bool names_directory = false;  // the root, the working directory, "." or ".."
    bool parent_listed = false;   // the parent was listed just now, so it exists
};

// host path of `name` inside `directory`.
std::string join_path(const std::string& directory, const std::string& name);

// `working_directory` is the host path that relative names start from.
ResolvedPath resolve_path(const DosPath& path, const std::string& working_directory,
                          DirectoryCache& cache);

}  // namespace nilfile::host
