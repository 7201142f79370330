#include "host/dos_fs/working_directory.hpp"

#include <cerrno>
#include <utility>

namespace nilfile::host {

WorkingDirectory::WorkingDirectory(std::string path, const DosFsOptions& options, KernelFeatures& features)
    : path_(std::move(path)),
      force_stamps_(options.changes == ChangeDetection::stamps),
      treat_as_remote_(options.treat_as_remote),
      features_(features),
      variants_(options.clock, options.directory_stamp) {}

WorkingDirectory::~WorkingDirectory() {
    drop_pending();
    if (fd_ >= 0) close_descriptor(fd_);
}

int WorkingDirectory::descriptor() {
    if (fd_ >= 0) return fd_;
    fd_ = hold_directory(path_.c_str());
    if (fd_ < 0) return -1;
    kind_ = kind_of_file_system(fd_);
    if (treat_as_remote_) kind_ = {false, true};
    variants_.follow(fd_, path_, kind_.notifies && !force_stamps_);
    return fd_;
}

void WorkingDirectory::drop_pending() {
    if (pending_ && pending_->made.fd >= 0) close_descriptor(pending_->made.fd);
    pending_.reset();
}

ProbeAnswer WorkingDirectory::probe(const HostName& name, const std::optional<ProbeAnswer>& ahead,
                                    const Cancel& cancel) {
    // A placeholder made at an earlier probe whose create never came stays
    // made: an empty file of a listed name.
    drop_pending();
    const int dir = descriptor();
    if (dir < 0) return ProbeAnswer::failure(errno);
    ProbeAnswer exact = ahead ? *ahead : probe_exact(dir, name, features_, cancel);
    if (exact.found != ProbeAnswer::Found::missing) return exact;
    const VariantIndex::Variant variant = variants_.first_variant(name, cancel);
    if (variant.error != 0) return ProbeAnswer::failure(variant.error);
    if (!variant.found) return create_at_turn(dir, name, cancel);
    // An exact entry that cannot be followed (a link that leads nowhere) is
    // still the match: no entry of other case stands in for it.
    if (entry_exists(dir, name.c_str())) return exact;
    return probe_variant(dir, name, variant.name, cancel);
}

ProbeAnswer WorkingDirectory::probe_variant(int directory, const HostName& name, const HostName& variant,
                                            const Cancel& cancel) {
    ProbeAnswer answer = probe_exact(directory, variant, features_, cancel);
    if (answer.found != ProbeAnswer::Found::missing) return answer;
    // The entry the index offered has gone: a fresh listing may offer another.
    variants_.forget();
    const VariantIndex::Variant again = variants_.first_variant(name, cancel);
    if (again.error != 0) return ProbeAnswer::failure(again.error);
    if (!again.found) return answer;
    return probe_exact(directory, again.name, features_, cancel);
}

ProbeAnswer WorkingDirectory::create_at_turn(int directory, const HostName& name, const Cancel& cancel) {
    Made made = make(directory, name, cancel);
    if (made.error != EEXIST) {
        // Made, or a failure that belongs to the create that follows.
        pending_ = Pending{name, made};
        ProbeAnswer missing;
        missing.error = ENOENT;
        return missing;
    }
    // Someone made the name a moment ago: it is probed as existing, once. If
    // that fails too, the failure is the probe's, and the create that follows
    // is the ordinary one.
    return probe_exact(directory, name, features_, cancel);
}

WorkingDirectory::Made WorkingDirectory::create(const HostName& name, const Cancel& cancel) {
    if (pending_ && pending_->name == name) {
        const Made made = pending_->made;
        pending_.reset();
        return made;
    }
    drop_pending();
    const int dir = descriptor();
    if (dir < 0) return {errno, -1, errno == ENOENT};
    // The name exists in the DOS view when any entry matches it ignoring
    // case; then nothing is made beside it. The exact name needs no look: the
    // exclusive create refuses it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const VariantIndex::Variant variant = variants_.first_variant(name, cancel);
        if (variant.error != 0) return {variant.error};
        if (!variant.found) break;
        if (entry_exists(dir, variant.name.c_str())) return {EEXIST};
        variants_.forget();
    }
    return make(dir, name, cancel);
}

WorkingDirectory::Made WorkingDirectory::make(int directory, const HostName& name, const Cancel& cancel) {
    Made made;
    if (make_placeholder(directory, name.c_str(), features_, made.fd, cancel) != 0) {
        made.error = errno;
        made.directory_missing = made.error == ENOENT && directory_removed(directory);
        return made;
    }
    ++creates_;
    variants_.created();
    return made;
}

}  // namespace nilfile::host
