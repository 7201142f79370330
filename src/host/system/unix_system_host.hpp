#pragma once
// The operating system as the start-up checks see it on a Unix host.

#include <memory>

#include "app/system_host.hpp"

namespace nilfile::host {

class UnixSystemHost final : public SystemHost {
public:
    // The run's strings, lines and names live in ordinary heap memory; this
    // much is taken at start so that a machine without it refuses cleanly.
    static constexpr std::size_t run_memory_bytes = std::size_t{64} * 1024;

    // The host reports DOS 3.30.
    int dos_major_version() override { return 3; }
    bool reserve_run_memory() override;

private:
    std::unique_ptr<char[]> reserved_;
};

}  // namespace nilfile::host
