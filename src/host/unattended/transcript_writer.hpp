#pragma once
// The transcript's writer thread. A write to a file may wait for as long as
// the file system takes, and one on a share that stops answering never comes
// back: no signal reaches a thread inside it, so the run's thread could not
// act on a stop. Where the transcript is such a file, its writes are made
// here instead, one at a time, while the run's thread waits for each in a
// sleep that a stop ends. A write given up runs on to its end on this
// thread, which owns it; nothing more is handed to the thread after it.

#include <memory>
#include <string>

#include "host/terminal/fd_io.hpp"

namespace nilfile::host {

class TranscriptWriter {
public:
    // Starts the thread when fd is a file that poll cannot wait on (a regular
    // file, on a share or not) and the system gives one; else there is none.
    explicit TranscriptWriter(int fd);
    // Asks the thread to end, without waiting for it.
    ~TranscriptWriter();
    TranscriptWriter(const TranscriptWriter&) = delete;
    TranscriptWriter& operator=(const TranscriptWriter&) = delete;

    // True when the transcript's writes go through this thread.
    bool started() const { return shared_ != nullptr; }

    // Writes `bytes` there, taking them over (`bytes` is left empty with the
    // same room). Waits for as long as it takes until a stop request comes,
    // then no longer than a terminal's frames wait (stalled_output_ms); a
    // write not done by then is given up: cut_short, and so is every later
    // one.
    WriteResult write(std::string& bytes);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    bool gave_up_ = false;
};

}  // namespace nilfile::host
