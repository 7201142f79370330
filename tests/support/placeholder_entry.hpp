#pragma once
// One listing entry's way through a DOS view, as the file layer takes it: the
// probe, then the create when the probe found the name missing.

#include <string>

#include "files/file_host.hpp"

namespace nilfile::testing {

// Returns "skipped", "created", or the code of the probe or the create that failed.
inline std::string placeholder_entry(FileHost& files, const std::string& name) {
    const ProbeResult probed = files.probe_placeholder(name);
    if (!probed.status.failed) return "skipped";
    if (probed.status.code != dos::file_not_found)
        return "probe failed " + std::to_string(probed.status.code);
    const OpenResult made = files.create_placeholder(name);
    if (made.status.failed) return "create failed " + std::to_string(made.status.code);
    files.close(made.handle);
    return "created";
}

}  // namespace nilfile::testing
