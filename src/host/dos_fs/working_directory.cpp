#include "host/dos_fs/working_directory.hpp"

#include <cerrno>
#include <utility>

namespace nilfile::host {

namespace {
// A turn that made nothing.
Turn answered(const Probe& probe) { return {probe, std::nullopt}; }
}  // namespace

WorkingDirectory::WorkingDirectory(std::string path, const DosFsOptions& options)
    : path_(std::move(path)),
      force_stamps_(options.changes == ChangeDetection::stamps),
      treat_as_remote_(options.treat_as_remote),
      variants_(options.clock, options.directory_stamp, options.directory_events) {}

WorkingDirectory::~WorkingDirectory() {
    if (fd_ >= 0) close_descriptor(fd_);
}

int WorkingDirectory::hold(const Cancel& cancel) {
    if (fd_ >= 0) return 0;
    fd_ = hold_directory(path_.c_str(), cancel);
    if (fd_ < 0) return errno;
    kind_ = kind_of_file_system(fd_, cancel);
    if (treat_as_remote_) kind_ = {false, true};
    variants_.follow(fd_, path_, kind_.notifies && !force_stamps_);
    return 0;
}

Turn WorkingDirectory::turn(const HostName& name, bool create_first, const Cancel& cancel) {
    if (create_first) {
        const VariantIndex::Variant variant = variants_.first_variant(name, cancel);
        if (variant.error != 0) return answered(Probe::failure(variant.error));
        if (!variant.found) return made_first(name, cancel);
    }
    return probed_first(name, cancel);
}

Turn WorkingDirectory::probed_first(const HostName& name, const Cancel& cancel) {
    const Probe exact = probe(name, cancel);
    if (exact.found != Probe::Found::missing) return answered(exact);
    const VariantIndex::Variant variant = variants_.first_variant(name, cancel);
    if (variant.error != 0) return answered(Probe::failure(variant.error));
    if (!variant.found) return made_at_turn(name, cancel);
    // An exact entry there after the open found none was made meanwhile, or
    // cannot be followed (a link that leads nowhere): either way it is the
    // match, no entry of other case stands in for it, and its probe answers.
    if (entry_exists(fd_, name.c_str(), cancel)) return answered(probe(name, cancel));
    return answered(probe_variant(name, variant.name, cancel));
}

Turn WorkingDirectory::made_first(const HostName& name, const Cancel& cancel) {
    const Made made = make(name, cancel);
    if (made.error == 0) return {Probe::missing_name(), made};
    // There after all: it exists, and is probed as existing, once.
    if (made.error == EEXIST) return answered(probe(name, cancel));
    // A failure that proves nothing about the name: the probe says whether
    // it exists; if it does not, the failure is the create's.
    const Probe exact = probe(name, cancel);
    if (exact.found != Probe::Found::missing) return answered(exact);
    return {exact, made};
}

Turn WorkingDirectory::made_at_turn(const HostName& name, const Cancel& cancel) {
    const Made made = make(name, cancel);
    // Made, or a failure that belongs to the create that follows.
    if (made.error != EEXIST) return {Probe::missing_name(), made};
    // Someone made the name a moment ago: it is probed as existing, once. If
    // that fails too, the failure is the probe's, and the create that follows
    // is the ordinary one.
    return answered(probe(name, cancel));
}

Probe WorkingDirectory::probe_variant(const HostName& name, const HostName& variant, const Cancel& cancel) {
    const Probe answer = probe(variant, cancel);
    if (answer.found != Probe::Found::missing) return answer;
    // The entry the index offered has gone: a fresh listing may offer another.
    variants_.list_again();
    const VariantIndex::Variant again = variants_.first_variant(name, cancel);
    if (again.error != 0) return Probe::failure(again.error);
    if (!again.found) return answer;
    return probe(again.name, cancel);
}

Made WorkingDirectory::create(const HostName& name, const Cancel& cancel) {
    if (fd_ < 0) return {EBADF};
    // The name exists in the DOS view when any entry matches it ignoring
    // case; then nothing is made beside it. The exact name needs no look: the
    // exclusive create refuses it.
    for (int look = 0; look < 2; ++look) {
        const VariantIndex::Variant variant = variants_.first_variant(name, cancel);
        if (variant.error != 0) return {variant.error};
        if (!variant.found) break;
        if (entry_exists(fd_, variant.name.c_str(), cancel)) return {EEXIST};
        variants_.list_again();  // the entry the index offered has gone
    }
    return make(name, cancel);
}

Made WorkingDirectory::make(const HostName& name, const Cancel& cancel) {
    Made made;
    if (make_placeholder(fd_, name.c_str(), *features_, made.fd, cancel) != 0) {
        made.error = errno;
        made.directory_missing = made.error == ENOENT && directory_removed(fd_, cancel);
    }
    return made;
}

}  // namespace nilfile::host
