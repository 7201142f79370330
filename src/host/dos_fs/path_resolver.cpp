#include "host/dos_fs/path_resolver.hpp"

namespace nilfile::host {

std::string join_path(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

ResolvedPath resolve_path(const DosPath& path, const std::string& working_directory,
                          DirectoryCache& cache) {
    ResolvedPath resolved;
    std::string directory = path.absolute ? std::string("/") : working_directory;
    const auto& components = path.components;
    if (components.empty()) {
        resolved.host_path = directory;
        resolved.parent = directory;
        resolved.names_directory = true;
        return resolved;
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        const bool last = i + 1 == components.size();
        std::string host_name = component;
        bool matched = false;
        bool listed = false;
        if (component == "." || component == "..") {
            matched = true;
        } else if (auto found = cache.match(directory, component, &listed)) {
            host_name = std::move(*found);
            matched = true;
        }
        if (last) {
            resolved.parent = directory;
            resolved.last_name = host_name;
            resolved.dos_last = component;
            resolved.last_matched = matched;
            resolved.parent_listed = listed;
            resolved.names_directory = component == "." || component == "..";
        }
        if (component != ".") directory = join_path(directory, host_name);
    }
    resolved.host_path = directory;
    if (path.trailing_separator) resolved.host_path += '/';
    return resolved;
}

}  // namespace nilfile::host
