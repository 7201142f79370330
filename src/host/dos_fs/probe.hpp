#pragma once
// The probe of one name in a directory, as a placeholder's existence probe
// makes it: the exact name, what it is, an open of a regular file only, its
// first block, the close. It changes nothing, so it may be made on any
// thread and before its entry's turn.

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/dos_fs/dos_name.hpp"
#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

// The first block a probe reads: the text layer's block.
inline constexpr std::size_t probe_block_size = 128;

struct ProbeAnswer {
    enum class Found {
        regular,     // a regular file: its first block was read
        other_kind,  // a FIFO, socket or device: it exists, and it was not opened
        directory,   // a directory: access denied
        missing,     // no entry of exactly this name, or a link that leads nowhere
        failed,      // the open failed otherwise
    };
    Found found = Found::missing;
    int error = 0;        // errno of the failed open, or of the first block's read
    int close_error = 0;  // errno of the close after the read, told when the handle is closed
    FileKind kind = FileKind::missing;
    std::size_t size = 0;  // bytes of the first block
    std::array<std::uint8_t, probe_block_size> block{};

    bool exists() const { return found == Found::regular || found == Found::other_kind; }
    static ProbeAnswer failure(int error) {
        ProbeAnswer answer;
        answer.found = Found::failed;
        answer.error = error;
        return answer;
    }
};

ProbeAnswer probe_exact(int directory, const HostName& name, KernelFeatures& features, const Cancel& cancel);

}  // namespace nilfile::host
