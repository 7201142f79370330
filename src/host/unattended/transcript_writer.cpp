#include "host/unattended/transcript_writer.hpp"

#include <sys/stat.h>

#include "host/terminal/signals.hpp"

namespace nilfile::host {

class TranscriptWriter::Write final : public CallThread::Call {
public:
    explicit Write(int fd) : fd_(fd) { bytes_.reserve(std::size_t{64} * 1024); }
    void run(const std::atomic<bool>&) override {
        // The call thread blocks every signal: nothing interrupts the write.
        result_ = write_patiently(fd_, bytes_, WritePatience{waits_for_ever, nullptr});
        bytes_.clear();
    }
    // Swaps the bytes to write with `bytes`: before the write, and after it
    // to give the room back.
    void swap(std::string& bytes) { bytes_.swap(bytes); }
    const WriteResult& result() const { return result_; }

private:
    const int fd_;
    std::string bytes_;
    WriteResult result_;
};

namespace {

// Only what poll can wait on (a pipe, a socket, a terminal) is left to the
// run's own thread, whose waits for room a stop ends.
bool writes_may_wait(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) &&
           !S_ISCHR(status.st_mode);
}

}  // namespace

TranscriptWriter::TranscriptWriter(int fd) {
    if (!writes_may_wait(fd)) return;
    thread_ = std::make_unique<CallThread>();
    write_ = std::make_shared<Write>(fd);
    if (!thread_->started()) thread_.reset();
}

bool TranscriptWriter::keep_waiting() {
    if (!stop_pending()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!stop_seen_) stop_seen_ = now;
    return now - *stop_seen_ < std::chrono::milliseconds(stalled_output_ms);
}

WriteResult TranscriptWriter::write(std::string& bytes) {
    // Given up, the write keeps its bytes and the room: the rest of the run writes nothing.
    if (gave_up_) return {WriteOutcome::cut_short, 0, 0};
    write_->swap(bytes);
    gave_up_ = !thread_->run(write_, [this] { return keep_waiting(); });
    if (gave_up_) return {WriteOutcome::cut_short, 0, 0};
    write_->swap(bytes);
    return write_->result();
}

}  // namespace nilfile::host
