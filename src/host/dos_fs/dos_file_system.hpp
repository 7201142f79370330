#pragma once
// The file host on Unix: the host file system seen as drive C: of a DOS
// machine. The root of C: is the host's root and its current directory is the
// process's working directory; names match directory entries without regard
// to case, the blank rule of FAT names applies to every component, and host
// failures come back as DOS error codes or as device errors. Memory that runs
// out during a call is the operating system's "insufficient memory" for that
// call, with nothing created.
//
// A placeholder's turn, followed from its probe: the name is parsed once
// (when it was told ahead, then); an answer made ahead that stands for the
// probe at the turn is used as it is (probes_ahead.hpp); otherwise the
// working directory decides the turn (working_directory.hpp), and a
// placeholder it made is kept for the create that follows. The handle of a
// probe holds what the probe read: the file's first block.
//
// Where a call may wait (the working directory is on a share, or on a file
// system not known to be local; its first hold; the listing's open, which may
// lead anywhere), the call is made on the call thread while the run's thread
// waits, showing the screen and giving up on a stop request. Once a call has
// been given up, the run is ending: nothing more is asked of the file system,
// and nothing the given-up call may still use is closed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "files/file_host.hpp"
#include "host/dos_fs/call_thread.hpp"
#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/errno_map.hpp"
#include "host/dos_fs/probes_ahead.hpp"
#include "host/dos_fs/working_directory.hpp"

namespace nilfile::host {

// Whether the last turns made their placeholders: a pass that mostly creates
// creates first, and one that mostly finds its names probes ahead.
class RecentTurns {
public:
    void record(bool made) {
        made_ = static_cast<std::uint16_t>(made_ << 1 | (made ? 1u : 0u));
        if (turns_ < 16) ++turns_;
    }
    bool mostly_made() const { return 2 * made() > turns_; }
    bool mostly_found() const { return turns_ >= 4 && 2 * made() < turns_; }

private:
    unsigned made() const;
    std::uint16_t made_ = 0;  // newest lowest
    unsigned turns_ = 0;      // of the last 16
};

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
    OpenResult probe_placeholder(std::string_view name) override;
    OpenResult create_placeholder(std::string_view name) override;
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override;
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override;
    HostStatus close(FileHandle handle) override;
    void watch_waits(FileWaits& waits) override { waits_ = &waits; }
    std::size_t room_ahead() override;
    void expect_probe(std::string_view name) override;

    // How many times the working directory has been listed so far.
    std::uint64_t directory_listings() const { return working_->listings(); }
    // Whether its changes are learnt by notification (else by stamps).
    bool notified() const { return working_->notified(); }
    // Names of other case its index holds.
    std::size_t index_size() const { return working_->index_size(); }
    // Threads probing ahead, and whether calls on the working directory are
    // made on the call thread.
    unsigned probe_threads() const { return ahead_ ? ahead_->threads() : 0; }
    bool calls_may_wait() const { return calls_ && calls_->started() && may_wait(); }

private:
    struct OpenFile {
        FileHandle handle = no_handle;
        int fd = -1;  // -1 for a probe's handle, or a placeholder made without an open
        FileKind kind = FileKind::regular;
        bool remote = false;  // its reads and its close may wait
        // A placeholder's probe: the first block it read, delivered once.
        bool probed = false;
        bool block_delivered = false;
        Probe probe;
        // The last component of the name it was opened by, as a device error names it.
        std::array<char, 8> device_name{};
        std::uint8_t device_name_length = 0;
        void name_device(std::string_view name);
        std::string_view device() const { return {device_name.data(), device_name_length}; }
    };
    // The entry whose turn it is: its name as handed and as parsed, and the
    // placeholder its turn made, for the create that follows.
    struct Entry {
        bool probed = false;  // no entry has had its turn yet
        HostName handed;
        PlaceholderName parsed;
        std::optional<Made> made;
    };

    // An open: the room for its record made first; memory that runs out
    // on the way is the operating system's "insufficient memory".
    template <class Open>
    OpenResult opening(Open open);
    OpenResult open_listing(std::string_view name);
    OpenResult placeholder_turn(std::string_view name);
    OpenResult made_placeholder(std::string_view name);
    OpenResult opened_probe(const Probe& probe, std::string_view name);
    OpenResult add_open_file(OpenFile file);
    ReadResult read_file(OpenFile& file, std::span<std::uint8_t> buffer);
    void made_now(const HostName& name);
    void drop_made();
    // 0 once the working directory is held, else errno (EINTR: given up).
    int hold();
    void start_probe_threads();
    bool may_wait() const { return working_->kind().may_wait; }
    OpenFile* find(FileHandle handle);
    HostStatus status_of(int error, FileOp op, bool directory_missing, bool character_device,
                         std::string_view device_name) const;
    bool keep_waiting();

    // Makes the call, on the call thread when it may wait; nothing when it was given up.
    template <class Work>
    std::optional<std::invoke_result_t<Work&, const Cancel&>> call(bool wait_possible, Work work);

    DosFsOptions options_;
    std::unique_ptr<WorkingDirectory> working_;
    std::unique_ptr<CallThread> calls_;
    std::unique_ptr<ProbesAhead> ahead_;
    bool probes_tried_ = false;
    bool given_up_ = false;
    FileWaits* waits_ = nullptr;
    KeepWaiting keep_waiting_;
    std::vector<OpenFile> open_;  // a handful at a time
    FileHandle next_handle_ = 5;
    Entry entry_;
    RecentTurns recent_;
};

}  // namespace nilfile::host
