#pragma once
// The working directory, where the placeholders are probed and made: a
// descriptor held open (names are opened relative to it, no paths joined)
// and the index of its entries of other case. turn() is the one place that
// decides what a placeholder's probe answers at its turn.

#include <memory>
#include <optional>
#include <string>

#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/variant_index.hpp"

namespace nilfile::host {

// The exclusive create of a placeholder.
struct Made {
    int error = 0;  // errno of the create
    int fd = -1;    // the new file when the create opened it
    bool directory_missing = false;
};

struct Turn {
    Probe probe;  // missing when the turn made the placeholder, or failed to
    // The create made at the turn, for the create that follows the probe:
    // the placeholder made, or why it could not be.
    std::optional<Made> made;
};

class WorkingDirectory {
public:
    WorkingDirectory(std::string path, const DosFsOptions& options);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    // Opens the directory and learns its file system (the first calls on a
    // share, which may wait); returns 0, or errno when it cannot be opened.
    int hold(const Cancel& cancel);
    // Returns the descriptor names are opened relative to; -1 until held.
    int descriptor() const { return fd_; }
    const FileSystemKind& kind() const { return kind_; }
    // What the kernel offers, learnt on the way; shared with the threads
    // that probe ahead, and kept by any call still under way.
    const std::shared_ptr<KernelFeatures>& features() const { return features_; }

    // Returns what the probe of `name` (after the blank rule, in capitals)
    // answers at its turn: the exact name first, then the first variant the
    // index has; a name missing under every spelling is made right there.
    // With create_first, the exclusive create stands in for the failing open
    // of a name that has no variant. Either way the answer is the one that
    // probe-then-create gives. May throw std::bad_alloc (the index).
    Turn turn(const HostName& name, bool create_first, const Cancel& cancel);
    // Makes the placeholder after a probe whose turn made nothing; returns
    // how: exclusive, and refused when any entry matches the name ignoring case.
    Made create(const HostName& name, const Cancel& cancel);

    const VariantIndex& variants() const { return variants_; }

private:
    Turn probed_first(const HostName& name, const Cancel& cancel);
    Turn made_first(const HostName& name, const Cancel& cancel);
    Turn made_at_turn(const HostName& name, const Cancel& cancel);
    // The probe of `variant`, the first entry of other case the index has for `name`.
    Probe probe_variant(const HostName& name, const HostName& variant, const Cancel& cancel);
    Probe probe(const HostName& name, const Cancel& cancel) {
        return probe_name(fd_, name.c_str(), *features_, cancel);
    }
    Made make(const HostName& name, const Cancel& cancel);

    std::string path_;
    int fd_ = -1;
    FileSystemKind kind_;
    bool force_stamps_;
    bool treat_as_remote_;
    std::shared_ptr<KernelFeatures> features_ = std::make_shared<KernelFeatures>();
    VariantIndex variants_;
};

}  // namespace nilfile::host
