#pragma once
// The file host on Unix: the host file system seen as drive C: of a DOS
// machine. The root of C: is the host's root and its current directory is the
// process's working directory; names match directory entries without regard
// to case, the blank rule of FAT names applies to every component, and host
// failures come back as DOS error codes or as device errors. Memory that runs
// out during a call is the operating system's "insufficient memory" for that
// call, with nothing created.
//
// A placeholder's probe is made as working_directory.hpp says, and its
// handle then holds what the probe read: the file's first block. Probes of
// later names may be made ahead of their turns by the probe threads
// (workers.hpp); an answer made ahead stands for the probe at the turn,
// unless this run has since made a name of the same spelling.
//
// Where a call may wait on a network or a user-space server (the working
// directory or the file is on such a file system; the listing's name, which
// may lead anywhere), the call is made on the call thread while the run's
// thread waits, showing the screen and giving up on a stop request. Once a
// call has been given up, the run is ending: nothing more is asked of the
// file system, and nothing the given-up call may still use is closed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "files/file_host.hpp"
#include "host/dos_fs/dos_fs_options.hpp"
#include "host/dos_fs/errno_map.hpp"
#include "host/dos_fs/probe.hpp"
#include "host/dos_fs/workers.hpp"
#include "host/dos_fs/working_directory.hpp"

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
    OpenResult probe_placeholder(std::string_view name) override;
    OpenResult create_placeholder(std::string_view name) override;
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override;
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override;
    HostStatus close(FileHandle handle) override;
    void watch_waits(FileWaits& waits) override { waits_ = &waits; }
    std::size_t room_ahead() override;
    void expect_probe(std::string_view name) override;

    // How many times the working directory has been listed so far.
    std::uint64_t directory_listings() const { return working_ ? working_->listings() : 0; }
    // Whether its changes are learnt by notification (else by stamps).
    bool notified() const { return working_ && working_->notified(); }
    // Names of other case its index holds.
    std::size_t index_size() const { return working_ ? working_->index_size() : 0; }
    // Threads probing ahead.
    unsigned probe_threads() const { return workers_ ? workers_->probe_threads() : 0; }

private:
    struct OpenFile {
        FileHandle handle = no_handle;
        int fd = -1;  // -1 for a probe's handle, or a placeholder made without an open
        FileKind kind = FileKind::regular;
        bool remote = false;  // its reads and its close may wait
        // A placeholder's probe: the first block it read, delivered once.
        bool probed = false;
        bool block_delivered = false;
        ProbeAnswer probe;
        // The last component of the name it was opened by, as a device error names it.
        std::array<char, 8> device_name{};
        std::uint8_t device_name_length = 0;
    };

    // An open for reading with room made for its file, memory that runs out counted.
    OpenResult open_guarded(std::string_view name, OpenResult (DosFileSystem::*open)(std::string_view));
    OpenResult open_placeholder(std::string_view name);
    OpenResult open_listing(std::string_view name);
    // The answer a probe thread made for this name ahead of its turn, if any.
    std::optional<ProbeAnswer> answer_made_ahead(const HostName& name);
    OpenResult opened_probe(const ProbeAnswer& answer, const HostName& name);
    OpenResult add_open_file(OpenFile file);
    ReadResult read_file(OpenFile& file, std::span<std::uint8_t> buffer);
    // Holds the working directory and starts the threads; false with errno
    // when the directory cannot be held.
    bool hold();
    void start_workers();
    bool may_wait() const { return working_->kind().remote; }
    OpenFile* find(FileHandle handle);
    HostStatus status_of(int error, FileOp op, bool directory_missing, bool character_device,
                         std::string_view device_name) const;
    bool keep_waiting();
    void give_up();

    // Makes the call, on the call thread when it may wait; nothing when it was given up.
    template <class Work>
    std::optional<std::invoke_result_t<Work&, const Cancel&>> call(bool wait_possible, Work work);

    DosFsOptions options_;
    std::shared_ptr<KernelFeatures> features_;
    std::unique_ptr<WorkingDirectory> working_;
    std::unique_ptr<Workers> workers_;
    bool workers_tried_ = false;
    bool given_up_ = false;
    FileWaits* waits_ = nullptr;
    std::vector<OpenFile> open_;  // a handful at a time
    FileHandle next_handle_ = 5;
    // Whether each of the last 16 probes made its placeholder, newest lowest.
    std::uint16_t recent_missing_ = 0;
};

}  // namespace nilfile::host
