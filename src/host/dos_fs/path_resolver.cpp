#include "host/dos_fs/path_resolver.hpp"

#include "host/dos_fs/name_hash.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

namespace {

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

std::string matching_entry(int base, const std::string& directory, const std::string& name) {
    const int dir = open_directory(base, directory.empty() ? "." : directory.c_str());
    if (dir < 0) return {};
    std::string best;
    bool exact = false;
    auto look = [&](const char* entry, std::size_t length) {
        const std::string_view candidate(entry, length);
        if (exact || !equal_ignoring_case(candidate, name)) return;
        exact = candidate == name;
        if (exact || best.empty() || candidate < best) best.assign(candidate);
    };
    list_directory(dir, look);
    close_descriptor(dir);
    return best;
}

ResolvedPath resolve_path(const DosPath& path, int working_directory) {
    ResolvedPath resolved;
    std::string directory = path.absolute ? "/" : "";
    for (const std::string& component : path.components) {
        std::string host_name = component;
        resolved.respelled = false;
        if (component != "." && component != "..") {
            const std::string exact = joined(directory, component);
            if (!entry_exists(working_directory, exact.c_str())) {
                std::string found = matching_entry(working_directory, directory, component);
                if (!found.empty()) {
                    resolved.respelled = found != component;
                    host_name = std::move(found);
                }
            }
        }
        resolved.parent = directory;
        resolved.dos_last = component;
        directory = joined(directory, host_name);
    }
    if (directory.empty()) directory.assign(1, '.');
    if (resolved.parent.empty()) resolved.parent.assign(1, '.');
    resolved.host_path = std::move(directory);
    if (path.trailing_separator) resolved.host_path += '/';
    return resolved;
}

}  // namespace nilfile::host
