#pragma once
// The operating system's file services as the text-file layer uses them.
// Every call returns its whole outcome as a value: success or a DOS error
// code, and the device error that happened during the call, if one did (it
// decides the outcome, also when the call itself went through). The Unix
// host maps the host file system onto this view; tests use an in-memory fake.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "errors/device_errors.hpp"

namespace nilfile {

using FileHandle = int;
inline constexpr FileHandle no_handle = -1;

// DOS error codes the hosts report.
namespace dos {
inline constexpr std::uint16_t file_not_found = 2, path_not_found = 3, too_many_open_files = 4,
                               access_denied = 5, invalid_handle = 6, insufficient_memory = 8,
                               invalid_drive = 15, not_same_device = 17, general_failure = 31;
}

struct HostStatus {
    bool failed = false;
    std::uint16_t code = 0;                   // the DOS error code when failed
    std::optional<DeviceError> device_error;  // the last device error of the call
    // The call was given up on a stop request while it waited (FileWaits):
    // no error of its own; the run ends as the stop request says.
    bool given_up = false;

    static HostStatus ok() { return {}; }
    static HostStatus error(std::uint16_t code) { return {true, code, std::nullopt}; }
    static HostStatus device(const DeviceError& error) { return {true, dos::general_failure, error}; }
    static HostStatus stopped() { return {true, dos::general_failure, std::nullopt, true}; }
};

struct OpenResult {
    HostStatus status;
    // Set when the host opened the file, even if a device error then failed
    // the call: the caller closes it again.
    FileHandle handle = no_handle;
    // Not a regular file (a FIFO, a device, a socket): reads may have to wait.
    bool reads_may_wait = false;
};

// What a placeholder's probe found. Nothing stays open: the first block and
// the close after it come with the answer.
struct ProbeResult {
    HostStatus status;                     // of the open, or of the first block's read
    HostStatus closed = HostStatus::ok();  // of the close after the read, for the entry's close to report
    std::size_t size = 0;                  // bytes of the first block
    std::array<std::uint8_t, 128> block{};
};

struct ReadResult {
    HostStatus status;
    std::size_t delivered = 0;  // bytes read, also those before a failure
    bool would_block = false;   // nothing there yet; wait_readable, then read again
};

// What a host asks of the run while one of its calls waits for the file
// system (a network share that is slow to answer, or never answers).
class FileWaits {
public:
    // The call has waited a while: the operator sees what has been printed.
    virtual void show_screen() = 0;
    // A stop request is pending: a call that waits, or that a signal
    // interrupted, is given up (its status says given_up).
    virtual bool stop_requested() = 0;

protected:
    ~FileWaits() = default;
};

class FileHost {
public:
    virtual ~FileHost() = default;
    // Every name is prepared by the file layer: at most 255 characters,
    // letters in capitals, no zero byte. No open waits for the file it opens
    // to be ready (a FIFO that has no writer yet, a device).

    // Opens an existing file of any path (the listing, typed by the operator)
    // for reading; returns its handle or why not. Nothing is made or changed.
    virtual OpenResult open_existing(std::string_view name) = 0;
    // Probes a placeholder's name in the working directory; returns what its
    // open, its first block's read and its close gave. A name that is no
    // file name there is path not found; a FIFO, socket or device under the
    // name exists and is neither opened nor read (no bytes). Where the name
    // is missing under every spelling the host may make the placeholder at
    // the probe's turn, for the create that follows (the answer is file not
    // found all the same; a run that ends first may leave it made).
    virtual ProbeResult probe_placeholder(std::string_view name) = 0;
    // Creates an empty placeholder of this name in the working directory,
    // exclusively, with the probe's rule for the name; returns its handle or
    // why not. An existing name, of whatever kind, is access denied. Right
    // after a probe of the same name that found it missing, the host may hand
    // over the file that probe made, or the error its create met.
    virtual OpenResult create_placeholder(std::string_view name) = 0;
    // Reads into the buffer; returns what came. A regular file fills it
    // unless it ends first. A file whose reads may wait never blocks: it
    // delivers what is there (0 at its end), or would_block.
    virtual ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) = 0;
    // Returns when the file has something to read or has ended, when the
    // timeout has passed, or when a signal arrived.
    virtual void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) = 0;
    // Closes the file; returns how that went.
    virtual HostStatus close(FileHandle handle) = 0;

    // Whom to ask while a call waits; until this is called, calls wait
    // without asking anyone.
    virtual void watch_waits(FileWaits& /*waits*/) {}

    // Probes ahead. The caller tells the names of the placeholder probes to
    // come (prepared as for probe_placeholder), each once, in the order of
    // their turns, never past the line that ends the scan (an error or a stop
    // request may still end the run first). The host may probe them early;
    // telling changes no answer. A probe of another name than the oldest told
    // drops every name told, first waiting for each probe of them under way
    // (on a share, the slowest round trip). room_ahead returns how many more
    // names the host would take now (0: none, no need to look ahead).
    virtual std::size_t room_ahead() { return 0; }
    virtual void expect_probe(std::string_view /*name*/) {}
};

}  // namespace nilfile
