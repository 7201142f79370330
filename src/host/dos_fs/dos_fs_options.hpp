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
    // The clock the index times its listings and its reads of notifications
    // by, and how it reads a directory's stamp; the steady clock and the
    // real stamp when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<int(int directory, DirStamp& stamp, const Cancel& cancel)> directory_stamp;
    // How the change notification's queued events are read; the real read
    // when empty. Tests hand the index what no test can bring about without
    // changing the whole machine, such as a queue that overflows.
    std::function<int(int watch, const std::function<void(const DirectoryEvent&)>& seen)> directory_events;
    // The threads the DOS view may start: that many probe ahead of the turns
    // (chosen by the file system when not set), and 0 starts none at all,
    // not even the call thread: every call is made on the caller's thread.
    std::optional<unsigned> threads;
    // Probes ahead in every pass, not only in one whose names mostly exist:
    // the orders they must keep show in short listings that create.
    bool probe_ahead_in_every_pass = false;
    // Calls on the working directory count as calls that may wait (as on a
    // network share), whatever the file system.
    bool treat_as_remote = false;
};

}  // namespace nilfile::host
