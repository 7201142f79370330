#pragma once
// What run_program's start-up checks ask of the operating system.

namespace nilfile {

class SystemHost {
public:
    virtual ~SystemHost() = default;
    virtual int dos_major_version() = 0;
    // Reserves the memory the run needs; false when it cannot be had.
    virtual bool reserve_run_memory() = 0;
};

}  // namespace nilfile
