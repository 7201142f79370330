#include "host/unattended/transcript_writer.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "host/dos_fs/threads.hpp"
#include "host/system/waits.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

struct TranscriptWriter::Shared {
    explicit Shared(int out_fd) : fd(out_fd) {}

    const int fd;
    std::mutex mutex;
    std::condition_variable handed;  // the writer thread waits here
    Doorbell written;                // the run's thread waits here
    std::string bytes;               // handed over, written and emptied by the thread
    bool busy = false;
    bool stopping = false;
    WriteResult result;
};

namespace {

// Only what poll can wait on (a pipe, a socket, a terminal) is left to the
// run's own thread, whose waits for room a stop ends.
bool writes_may_wait(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) &&
           !S_ISCHR(status.st_mode);
}

void writer_loop(TranscriptWriter::Shared& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.handed.wait(lock, [&] { return s.busy || s.stopping; });
        if (s.stopping) return;
        lock.unlock();
        // This thread blocks every signal: nothing interrupts the write.
        const WriteResult result = write_patiently(s.fd, s.bytes, WritePatience{waits_for_ever, nullptr});
        s.bytes.clear();
        lock.lock();
        s.result = result;
        s.busy = false;
        s.written.notify_all();
    }
}

}  // namespace

TranscriptWriter::TranscriptWriter(int fd) {
    if (!writes_may_wait(fd)) return;
    auto shared = std::make_shared<Shared>(fd);
    shared->bytes.reserve(std::size_t{64} * 1024);
    if (start_threads(1, [shared] { writer_loop(*shared); }) == 1) shared_ = std::move(shared);
}

TranscriptWriter::~TranscriptWriter() {
    if (!shared_) return;
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->handed.notify_one();
}

WriteResult TranscriptWriter::write(std::string& bytes) {
    using Clock = std::chrono::steady_clock;
    if (gave_up_) return {WriteOutcome::cut_short, 0, 0};
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.bytes.swap(bytes);
    s.busy = true;
    s.handed.notify_one();
    // Until a stop request, for as long as the write takes; after it, no
    // longer than a terminal's frames wait.
    std::optional<Clock::time_point> deadline;
    while (s.busy) {
        if (!deadline && stop_pending())
            deadline = Clock::now() + std::chrono::milliseconds(stalled_output_ms);
        const auto left =
            deadline ? *deadline - Clock::now() : std::chrono::nanoseconds(std::chrono::hours(1));
        if (left <= left.zero()) {
            // The write runs on to its end there, with the bytes it was given.
            gave_up_ = true;
            return {WriteOutcome::cut_short, 0, 0};
        }
        s.written.wait_for(lock, left, [&] { return !deadline && stop_pending(); });
    }
    bytes.swap(s.bytes);  // its room back, emptied
    return s.result;
}

}  // namespace nilfile::host
