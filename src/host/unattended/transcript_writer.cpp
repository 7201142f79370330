#include "host/unattended/transcript_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ~Shared() {
        for (const int end : done) {
            if (end >= 0) ::close(end);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int fd;
    // A byte goes into done[1] after each write: the run's thread sleeps on done[0].
    int done[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable handed;  // the writer thread waits here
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
        const char done = 1;
        [[maybe_unused]] const ssize_t told = ::write(s.done[1], &done, 1);
    }
}

// Empties the pipe that says a write is done.
void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

TranscriptWriter::TranscriptWriter(int fd) {
    if (!writes_may_wait(fd)) return;
    auto shared = std::make_shared<Shared>(fd);
    if (::pipe2(shared->done, O_CLOEXEC | O_NONBLOCK) != 0) return;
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
    {
        const std::lock_guard lock(s.mutex);
        s.bytes.swap(bytes);
        s.busy = true;
        s.handed.notify_one();
    }
    std::optional<Clock::time_point> given_up_at;
    for (;;) {
        {
            const std::lock_guard lock(s.mutex);
            if (!s.busy) {
                bytes.swap(s.bytes);  // its room back, emptied
                return s.result;
            }
        }
        if (!given_up_at && stop_pending())
            given_up_at = Clock::now() + std::chrono::milliseconds(stalled_output_ms);
        if (given_up_at && Clock::now() >= *given_up_at) break;
        pollfd done{s.done[0], POLLIN, 0};
        std::optional<std::chrono::nanoseconds> limit;
        if (given_up_at) limit = *given_up_at - Clock::now();
        sleep_unless(std::span(&done, 1), limit, [&] { return !given_up_at && stop_pending(); });
        drain(s.done[0]);
    }
    // The write runs on to its end there, with the bytes it was given.
    gave_up_ = true;
    return {WriteOutcome::cut_short, 0, 0};
}

}  // namespace nilfile::host
