#pragma once
// The working directory, where the placeholders are probed and created: a
// descriptor held open (names are opened relative to it, no paths joined)
// and the index of its entries of other case.
//
// What a probe answers is what the file system says at the entry's turn.
// The exact name is always asked first, or its answer comes from a probe
// made ahead of the turn; nothing remembered ever answers "not there". Only
// when the exact name is missing does the index say whether an entry of
// other case stands for it.
//
// A name that is missing under every spelling is made right there, by the
// exclusive create, and kept for the create that follows its failed probe:
// so a name that someone makes between the probe and the create is found by
// the create's failure, and the entry counts as existing. A create that
// fails at the probe's turn keeps its failure for that create instead.

#include <optional>
#include <string>

#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"
#include "host/dos_fs/probe.hpp"
#include "host/dos_fs/variant_index.hpp"

namespace nilfile::host {

class WorkingDirectory {
public:
    WorkingDirectory(std::string path, const DosFsOptions& options, KernelFeatures& features);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    // The descriptor names are opened relative to; -1 with errno when the
    // directory cannot be opened.
    int descriptor();
    // How its file system behaves (known once the directory is held).
    const FileSystemKind& kind() { return descriptor(), kind_; }

    // The probe of a placeholder's name (after the blank rule, in capitals)
    // at its entry's turn. `ahead` is the exact name's answer when a probe
    // ahead of the turn made it. A missing name comes back as missing with
    // its placeholder made. May throw std::bad_alloc (the index).
    ProbeAnswer probe(const HostName& name, const std::optional<ProbeAnswer>& ahead, const Cancel& cancel);

    struct Made {
        int error = 0;  // errno of the create
        int fd = -1;    // the new file when the create opened it
        bool directory_missing = false;
    };
    // The create of a placeholder after its failed probe: the one the probe
    // made, or else the exclusive create, refused when any entry matches the
    // name ignoring case.
    Made create(const HostName& name, const Cancel& cancel);
    // Whether the probe of this name made its placeholder, or knows why it
    // could not: the create that follows then asks the file system nothing.
    bool made_at_probe(const HostName& name) const { return pending_ && pending_->name == name; }

    // Placeholders made so far.
    std::uint64_t creates() const { return creates_; }
    std::uint64_t listings() const { return variants_.listings(); }
    bool notified() const { return variants_.notified(); }
    std::size_t index_size() const { return variants_.size(); }

private:
    // The probe of `variant`, the first entry of other case the index has for `name`.
    ProbeAnswer probe_variant(int directory, const HostName& name, const HostName& variant,
                              const Cancel& cancel);
    ProbeAnswer create_at_turn(int directory, const HostName& name, const Cancel& cancel);
    Made make(int directory, const HostName& name, const Cancel& cancel);
    void drop_pending();

    std::string path_;
    int fd_ = -1;
    FileSystemKind kind_;
    bool force_stamps_;
    bool treat_as_remote_;
    KernelFeatures& features_;
    VariantIndex variants_;
    struct Pending {
        HostName name;
        Made made;
    };
    std::optional<Pending> pending_;
    std::uint64_t creates_ = 0;
};

}  // namespace nilfile::host
