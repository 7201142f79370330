#pragma once
// Where the transcript's writes wait. A write to a file may wait for as long
// as the file system takes, and one on a share that stops answering never
// comes back: no signal reaches a thread inside it, so the run's thread
// could not act on a stop. Where the transcript is a file, its writes are
// made on a call thread instead, one at a time, while the run's thread waits
// for each in a sleep that a stop ends. A write given up runs on to its end
// there with the bytes it took; nothing more is written after it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/system/threads.hpp"
#include "host/terminal/fd_io.hpp"

namespace nilfile::host {

class TranscriptWriter {
public:
    // Starts the thread when fd is a file that poll cannot wait on (a regular
    // file, on a share or not) and the system gives one; else there is none.
    explicit TranscriptWriter(int fd);

    // True when the transcript's writes go through the thread.
    bool started() const { return thread_ != nullptr; }

    // Writes `bytes` there, taking them over (`bytes` is left empty with the
    // same room). Waits for as long as it takes until a stop request comes,
    // then no longer than a terminal's frames wait (stalled_output_ms); a
    // write not done by then is given up: cut_short, and so is every later one.
    WriteResult write(std::string& bytes);

    class Write;

private:
    // Whether to wait on: false once a stop has waited its while.
    bool keep_waiting();

    std::unique_ptr<CallThread> thread_;
    std::shared_ptr<Write> write_;  // one for every write: the run needs no memory for it
    std::optional<std::chrono::steady_clock::time_point> stop_seen_;
    bool gave_up_ = false;
};

}  // namespace nilfile::host
