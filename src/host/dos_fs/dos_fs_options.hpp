#pragma once
// How the DOS view goes about its work; the defaults are for the program,
// the rest lets tests reach the cases that are hard to bring about for real.

#include <chrono>
#include <functional>
#include <optional>

#include "host/dos_fs/posix_calls.hpp"

namespace nilfile::host {

enum class ChangeDetection {
    by_file_system,  // notification where the file system reports every change, else stamps
    stamps,          // stamps whatever the file system
};

struct DosFsOptions {
    ChangeDetection changes = ChangeDetection::by_file_system;
    // The clock the stamp method times its listings by, and how it reads a
    // directory's stamp; the steady clock and the real stamp when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<int(int directory, DirStamp& stamp)> directory_stamp;
    // Threads that make calls which may wait, and probes ahead of their
    // turns; chosen by the file system when not set. 0 makes every call on
    // the caller's thread, one after another.
    std::optional<unsigned> workers;
    // Calls on the working directory count as calls that may wait (as on a
    // network share), whatever the file system.
    bool treat_as_remote = false;
};

}  // namespace nilfile::host
