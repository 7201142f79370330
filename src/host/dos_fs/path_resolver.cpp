#include "host/dos_fs/path_resolver.hpp"

#include <cerrno>

#include "files/ascii.hpp"
#include "host/dos_fs/variant_index.hpp"

namespace nilfile::host {

namespace {

struct ResolvedPath {
    std::string host_path;   // relative to the base descriptor, or absolute
    std::string parent;      // the directory that holds the last component
    bool respelled = false;  // the last component matched an entry spelt otherwise
    // errno of a directory on the way that could be searched but not listed
    // (EACCES: its names of other case cannot be known) or whose listing failed.
    int error = 0;
};

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// The entry of `directory` that stands for `capital` (a component with no
// exact entry), by a listing of the directory; empty when none does.
std::string variant_in(int base, const std::string& directory, const std::string& capital, int& error,
                       const Cancel& cancel) {
    CaseIndex names;
    const auto add = [&names](std::string_view entry) { names.list(entry); };
    // A directory that is missing or no directory leaves the component as
    // handed: the open then says what is missing. Any other failure to list
    // it is the name's.
    if (list_directory(base, directory.empty() ? "." : directory.c_str(), add, cancel) != 0 &&
        errno != ENOENT && errno != ENOTDIR)
        error = errno;
    names.end_listing();
    const auto found = names.first_variant(capital);
    return found ? std::string(*found) : std::string();
}

// The host name of one component in `directory`: the exact entry when there
// is one, else the first equal to it ignoring case, else the component as
// handed (in capitals).
std::string host_name_of(int base, const std::string& directory, const std::string& component,
                         ResolvedPath& resolved, const Cancel& cancel) {
    resolved.respelled = false;
    std::string capital = component;
    for (char& c : capital) c = to_capital(c);
    if (capital == "." || capital == ".." || entry_exists(base, joined(directory, capital).c_str(), cancel))
        return capital;
    std::string found = variant_in(base, directory, capital, resolved.error, cancel);
    if (found.empty()) return capital;
    resolved.respelled = true;
    return found;
}

ResolvedPath resolve_path(const DosPath& path, int base, const Cancel& cancel) {
    ResolvedPath resolved;
    std::string directory = path.absolute ? "/" : "";
    for (const std::string& component : path.components) {
        const std::string host_name = host_name_of(base, directory, component, resolved, cancel);
        if (resolved.error != 0) return resolved;
        resolved.parent = directory;
        directory = joined(directory, host_name);
    }
    if (directory.empty()) directory.assign(1, '.');
    if (resolved.parent.empty()) resolved.parent.assign(1, '.');
    resolved.host_path = std::move(directory);
    if (path.trailing_separator) resolved.host_path += '/';
    return resolved;
}

}  // namespace

OpenedPath open_any_path(const DosPath& path, int base, const Cancel& cancel) {
    OpenedPath opened;
    if (!path.components.empty()) opened.dos_last = path.components.back();
    for (int attempt = 0;; ++attempt) {
        const ResolvedPath where = resolve_path(path, base, cancel);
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
            opened.error == ENOENT && kind_of_name(base, where.parent.c_str(), cancel) != FileKind::directory;
        opened.character_device =
            kind_of_name(base, where.host_path.c_str(), cancel) == FileKind::character_device;
        return opened;
    }
}

}  // namespace nilfile::host
