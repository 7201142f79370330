#include "host/dos_fs/path_resolver.hpp"

#include <cerrno>

#include "host/dos_fs/case_index.hpp"

namespace nilfile::host {

namespace {

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_capital(a[i]) != to_capital(b[i])) return false;
    return true;
}

// A directory that is missing or no directory leaves the component as
// handed: the open then says what is missing. Any other failure to list it
// is the name's.
bool listing_failure_counts(int error) { return error != ENOENT && error != ENOTDIR; }

}  // namespace

std::string matching_entry(int base, const std::string& directory, const std::string& name, int& error,
                           const Cancel& cancel) {
    error = 0;
    const int dir = open_directory(base, directory.empty() ? "." : directory.c_str(), cancel);
    if (dir < 0) {
        error = errno;
        return {};
    }
    std::string best;
    bool exact = false;
    auto look = [&](const char* entry, std::size_t length) {
        const std::string_view candidate(entry, length);
        if (exact || !equal_ignoring_case(candidate, name)) return;
        exact = candidate == name;
        if (exact || best.empty() || candidate < best) best.assign(candidate);
    };
    if (list_directory(dir, look, cancel) != 0) error = errno;
    close_descriptor(dir);
    return best;
}

namespace {

// The host name of one component in `directory`: the exact entry when there
// is one, else the first equal to it ignoring case, else the component as
// handed. `error` is set when the directory's listing failed for a reason
// that counts.
std::string host_name_of(int base, const std::string& directory, const std::string& component,
                         bool& respelled, int& error, const Cancel& cancel) {
    respelled = false;
    if (component == "." || component == ".." || entry_exists(base, joined(directory, component).c_str()))
        return component;
    int listing_error = 0;
    std::string found = matching_entry(base, directory, component, listing_error, cancel);
    if (listing_error != 0 && listing_failure_counts(listing_error)) error = listing_error;
    if (found.empty()) return component;
    respelled = found != component;
    return found;
}

}  // namespace

ResolvedPath resolve_path(const DosPath& path, int base, const Cancel& cancel) {
    ResolvedPath resolved;
    std::string directory = path.absolute ? "/" : "";
    for (const std::string& component : path.components) {
        const std::string host_name =
            host_name_of(base, directory, component, resolved.respelled, resolved.error, cancel);
        if (resolved.error != 0) return resolved;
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

OpenedPath open_any_path(const DosPath& path, int base, const Cancel& cancel) {
    OpenedPath opened;
    for (int attempt = 0;; ++attempt) {
        const ResolvedPath where = resolve_path(path, base, cancel);
        opened.dos_last = where.dos_last;
        if (where.error != 0) {
            opened.error = where.error;
            return opened;
        }
        opened.fd = open_for_input(base, where.host_path.c_str(), cancel);
        if (opened.fd >= 0) return opened;
        opened.error = errno;
        // The entry the name matched has gone: look once more, in case the
        // name now matches another entry.
        if (opened.error == ENOENT && attempt == 0 && where.respelled) continue;
        // ENOENT with the directory there is a missing file; without it, a missing path.
        opened.directory_missing =
            opened.error == ENOENT && kind_of_name(base, where.parent.c_str()) != FileKind::directory;
        opened.character_device = kind_of_name(base, where.host_path.c_str()) == FileKind::character_device;
        return opened;
    }
}

}  // namespace nilfile::host
