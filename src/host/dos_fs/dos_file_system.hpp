#pragma once
// The file host on Unix: the host file system as drive C: of a DOS machine,
// rooted at the host's root, its current directory the working directory.
// Keeps the open files, the call thread and the error mapping.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "files/file_host.hpp"
#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/errno_map.hpp"
#include "host/dos_fs/placeholder_turn.hpp"
#include "host/dos_fs/working_directory.hpp"
#include "host/system/threads.hpp"

namespace nilfile::host {

class DosFileSystem final : public FileHost {
public:
    // Relative names start from the process's working directory.
    DosFileSystem();
    // Relative names start from `working_directory` (a host path) instead.
    explicit DosFileSystem(std::string working_directory, const DosFsOptions& options = {});
    ~DosFileSystem() override;
    DosFileSystem(const DosFileSystem&) = delete;
    DosFileSystem& operator=(const DosFileSystem&) = delete;

    OpenResult open_existing(std::string_view name) override;
    ProbeResult probe_placeholder(std::string_view name) override;
    OpenResult create_placeholder(std::string_view name) override;
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override;
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override;
    HostStatus close(FileHandle handle) override;
    void watch_waits(FileWaits& waits) override { waits_ = &waits; }
    std::size_t room_ahead() override;
    void expect_probe(std::string_view name) override;

    // How many times the working directory has been listed so far.
    std::uint64_t directory_listings() const { return working_->variants().listings(); }
    // Whether its changes are learnt by notification (else by stamps).
    bool notified() const { return working_->variants().notified(); }
    // Names of other case its index holds.
    std::size_t index_size() const { return working_->variants().size(); }
    // Threads probing ahead, and whether calls on the working directory are
    // made on the call thread.
    unsigned probe_threads() const { return turn_.probe_threads(); }
    bool calls_may_wait() const { return calls_ && calls_->started() && may_wait(); }

private:
    struct OpenFile {
        FileHandle handle = no_handle;
        int fd = -1;  // -1 for a placeholder made without an open
        FileKind kind = FileKind::regular;
        bool remote = false;  // its reads and its close may wait
        // The last component of the name it was opened by, cut to the eight
        // characters a device error names it by (too short to allocate).
        std::string device{};
    };

    // Returns what `open` gives, the room for its record made first; memory
    // that runs out on the way is "insufficient memory", nothing made.
    template <class Open>
    OpenResult opening(Open open);
    OpenResult open_listing(std::string_view name);
    // Returns what the DOS view makes of a probe's answer.
    ProbeResult probed(const Probe& probe, std::string_view name) const;
    OpenResult made_placeholder(std::string_view name);
    OpenResult add_open_file(OpenFile file);
    // Returns 0 once the working directory is held, else errno (EINTR: given up).
    int hold();
    void start_probe_threads();
    bool may_wait() const { return working_->kind().may_wait; }
    OpenFile* find(FileHandle handle);
    HostStatus status_of(int error, FileOp op, bool directory_missing, bool character_device,
                         std::string_view device_name) const;
    bool keep_waiting();

    // Returns the call's result, made on the call thread when it may wait
    // (the run's thread shows the screen meanwhile), or nothing when a stop
    // request gave it up: the run is then ending, nothing more is asked and
    // nothing the call may use is closed.
    template <class Work>
    std::optional<std::invoke_result_t<Work&, const Cancel&>> call(bool wait_possible, Work work);

    DosFsOptions options_;
    std::unique_ptr<WorkingDirectory> working_;
    std::unique_ptr<CallThread> calls_;
    bool given_up_ = false;
    FileWaits* waits_ = nullptr;
    KeepWaiting keep_waiting_;
    std::vector<OpenFile> open_;  // a handful at a time
    FileHandle next_handle_ = 5;
    PlaceholderTurn turn_;
};

}  // namespace nilfile::host
