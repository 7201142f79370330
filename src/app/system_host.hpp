#pragma once
// What the start-up checks of run_program ask of the operating system before
// the run's first step. The Unix host answers in host/system/; tests use a fake.

namespace nilfile {

class SystemHost {
public:
    virtual ~SystemHost() = default;
    virtual int dos_major_version() = 0;
    // Reserves the memory the run needs; false when it cannot be had.
    virtual bool reserve_run_memory() = 0;
};

}  // namespace nilfile
