#include "host/dos_fs/dos_file_system.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "host/dos_fs/path_resolver.hpp"

namespace nilfile::host {

namespace {

// Probe threads and the names they may run ahead: on a share each probe
// waits for its round trips, so many are under way at once; on a local disk
// one for each processor the run's thread does not need, up to six: more
// only crowd each other in the kernel's table of open files (the skip pass
// of 100 000 names: 1.3 µs a name with six or eight, 1.6 with twelve).
constexpr unsigned remote_probe_threads = 64, local_probe_threads = 6;
constexpr std::size_t ahead_depth = 256;
// How long the end waits for the threads to finish what they are doing.
constexpr std::chrono::milliseconds end_wait{200};

// On the run's own thread, a call a signal interrupted gives up when the
// signal was a stop request.
class StopRequestCancel final : public Cancel {
public:
    explicit StopRequestCancel(FileWaits* waits) : waits_(waits) {}
    bool requested() const override { return waits_ != nullptr && waits_->stop_requested(); }

private:
    FileWaits* waits_;
};

}  // namespace

DosFileSystem::DosFileSystem() : DosFileSystem(".") {}

DosFileSystem::DosFileSystem(std::string working_directory, const DosFsOptions& options)
    : options_(options),
      working_(std::make_unique<WorkingDirectory>(
          working_directory.empty() ? std::string(".") : std::move(working_directory), options)),
      keep_waiting_([this] { return keep_waiting(); }) {}

DosFileSystem::~DosFileSystem() {
    // The threads are asked to end together; most do at once.
    const auto deadline = std::chrono::steady_clock::now() + end_wait;
    const bool probes_ended = turn_.stop(deadline);
    const bool calls_ended = !calls_ || calls_->stop(deadline);
    if (!probes_ended || !calls_ended) {
        // A call that never came back may still use the directory and the
        // files: they stay as they are until the process ends.
        (void)working_.release();
        return;
    }
    turn_.drop_made();
    for (const OpenFile& file : open_)
        if (file.fd >= 0) close_descriptor(file.fd);
}

template <class Work>
std::optional<std::invoke_result_t<Work&, const Cancel&>> DosFileSystem::call(bool wait_possible, Work work) {
    using Result = std::invoke_result_t<Work&, const Cancel&>;
    if (given_up_) return std::nullopt;
    if (!wait_possible || !calls_ || !calls_->started()) return work(StopRequestCancel(waits_));
    // The call owns its work and its result: given up, it runs on without us.
    struct Job final : CallThread::Call {
        explicit Job(Work w) : work(std::move(w)) {}
        void run(const std::atomic<bool>& give_up) override {
            try {
                result.emplace(work(FlagCancel(give_up)));
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
        }
        Work work;
        std::optional<Result> result;
        bool out_of_memory = false;
    };
    const auto job = std::make_shared<Job>(std::move(work));
    if (!calls_->run(job, keep_waiting_)) {
        given_up_ = true;
        return std::nullopt;
    }
    if (job->out_of_memory) throw std::bad_alloc();
    return std::move(job->result);
}

bool DosFileSystem::keep_waiting() {
    if (waits_ == nullptr) return true;
    waits_->show_screen();
    return !waits_->stop_requested();
}

int DosFileSystem::hold() {
    if (working_->descriptor() >= 0) return 0;
    // The first calls on the working directory may already wait (a share
    // that never answers): they are made where a stop request reaches them.
    if (!calls_ && options_.threads != 0u) {
        try {
            calls_ = std::make_unique<CallThread>();
        } catch (const std::bad_alloc&) {
            // Without the call thread every call is made here.
        }
    }
    const auto held = call(true, [w = working_.get()](const Cancel& cancel) { return w->hold(cancel); });
    return held ? *held : EINTR;
}

void DosFileSystem::start_probe_threads() {
    unsigned threads =
        may_wait() ? remote_probe_threads : std::min(local_probe_threads, usable_processors() - 1);
    if (options_.threads) threads = *options_.threads;
    if (threads == 0 || !calls_ || !calls_->started()) return;
    turn_.start_ahead(working_->descriptor(), working_->features(), threads, ahead_depth, !may_wait());
}

DosFileSystem::OpenFile* DosFileSystem::find(FileHandle handle) {
    for (OpenFile& file : open_)
        if (file.handle == handle) return &file;
    return nullptr;
}

HostStatus DosFileSystem::status_of(int error, FileOp op, bool directory_missing, bool character_device,
                                    std::string_view device_name) const {
    // A call interrupted that gave up: a stop request.
    if (error == EINTR) return HostStatus::stopped();
    const HostFailure mapped = map_errno(error, op, directory_missing);
    if (!mapped.device_error) return HostStatus::error(mapped.code);
    return HostStatus::device(device_event(mapped.code, character_device, device_name));
}

OpenResult DosFileSystem::add_open_file(OpenFile file) {
    file.handle = next_handle_++;
    open_.push_back(file);  // room was made before the call
    return {HostStatus::ok(), file.handle,
            file.fd >= 0 && file.kind != FileKind::regular && file.kind != FileKind::directory};
}

template <class Open>
OpenResult DosFileSystem::opening(Open open) {
    if (given_up_) return {HostStatus::stopped()};
    try {
        open_.reserve(open_.size() + 1);
        return open();
    } catch (const std::bad_alloc&) {
        return {HostStatus::error(dos::insufficient_memory)};
    }
}

ProbeResult DosFileSystem::probe_placeholder(std::string_view name) {
    if (given_up_) return {HostStatus::stopped()};
    try {
        const PlaceholderTurn::Entered entered = turn_.enter(name, keep_waiting_);
        given_up_ = entered.gave_up;
        if (given_up_) return {HostStatus::stopped()};
        if (entered.refused != 0) return {HostStatus::error(entered.refused)};
        if (entered.answer) return probed(*entered.answer, name);
        if (const int error = hold())
            return {status_of(error, FileOp::open_for_input, error == ENOENT, false, {})};
        const auto turn =
            call(may_wait(), [w = working_.get(), name = turn_.name(), first = turn_.create_first()](
                                 const Cancel& cancel) { return w->turn(name, first, cancel); });
        if (!turn) return {HostStatus::stopped()};
        turn_.turned(turn->made);
        return probed(turn->probe, name);
    } catch (const std::bad_alloc&) {
        return {HostStatus::error(dos::insufficient_memory)};
    }
}

ProbeResult DosFileSystem::probed(const Probe& probe, std::string_view name) const {
    ProbeResult result;
    switch (probe.found) {
        case Probe::Found::regular:
            if (probe.error != 0) return {status_of(probe.error, FileOp::read, false, false, name)};
            result.size = probe.size;
            std::copy_n(probe.block.begin(), std::min(probe.size, result.block.size()), result.block.begin());
            if (probe.close_error != 0)
                result.closed = status_of(probe.close_error, FileOp::close, false, false, name);
            return result;
        // It exists; reading it would take bytes from a FIFO's reader or keys
        // from a terminal, and opening it may act on a device.
        case Probe::Found::other_kind: return result;
        case Probe::Found::directory: return {HostStatus::error(dos::access_denied)};
        case Probe::Found::missing: return {HostStatus::error(dos::file_not_found)};
        case Probe::Found::failed: break;
    }
    return {status_of(probe.error, FileOp::open_for_input, false, false, name)};
}

OpenResult DosFileSystem::create_placeholder(std::string_view name) {
    return opening([&] { return made_placeholder(name); });
}

OpenResult DosFileSystem::made_placeholder(std::string_view name) {
    PlaceholderTurn::Handed handed = turn_.hand_over(name);
    const PlaceholderName& parsed = handed.parsed;
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
    std::optional<Made>& made = handed.made;
    if (!made) {
        if (const int error = hold()) return {status_of(error, FileOp::create, error == ENOENT, false, name)};
        made = call(may_wait(), [w = working_.get(), name = parsed.name](const Cancel& cancel) {
            return w->create(name, cancel);
        });
        if (!made) return {HostStatus::stopped()};
        if (made->error == 0) turn_.made_now(parsed.name);
    }
    if (made->error != 0)
        return {status_of(made->error, FileOp::create, made->directory_missing, false, parsed.name.view())};
    return add_open_file({.fd = made->fd, .remote = may_wait()});
}

std::size_t DosFileSystem::room_ahead() {
    if (given_up_ || (!turn_.ahead_pays() && !options_.probe_ahead_in_every_pass) || hold() != 0) return 0;
    if (!turn_.ahead_tried()) start_probe_threads();
    return turn_.room_ahead();
}

void DosFileSystem::expect_probe(std::string_view name) { turn_.expect(name); }

OpenResult DosFileSystem::open_existing(std::string_view name) {
    return opening([&] { return open_listing(name); });
}

OpenResult DosFileSystem::open_listing(std::string_view name) {
    const ParsedName parsed = parse_any_path(name);
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
    // Without the working directory held, names are looked up from the
    // process's own: an absolute one still opens.
    const int held = hold();
    if (given_up_) return {HostStatus::stopped()};
    const int base = held == 0 ? working_->descriptor() : AT_FDCWD;
    // The listing's name may lead onto a share anywhere: its open is made on
    // the call thread whatever the working directory is.
    const auto opened = call(true, [base, path = parsed.path](const Cancel& cancel) {
        OpenedPath result = open_any_path(path, base, cancel);
        FileKind kind = FileKind::missing;
        bool remote = false;
        if (result.fd >= 0) {
            kind = kind_of_descriptor(result.fd, cancel);
            remote = kind_of_file_system(result.fd, cancel).may_wait;
        }
        return std::tuple(std::move(result), kind, remote);
    });
    if (!opened) return {HostStatus::stopped()};
    const auto& [result, kind, remote] = *opened;
    if (result.fd < 0) {
        return {status_of(result.error, FileOp::open_for_input, result.directory_missing,
                          result.character_device, result.dos_last)};
    }
    if (kind == FileKind::directory) {
        close_descriptor(result.fd);
        return {HostStatus::error(dos::access_denied)};
    }
    return add_open_file(
        {.fd = result.fd, .kind = kind, .remote = remote, .device = result.dos_last.substr(0, 8)});
}

ReadResult DosFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer) {
    const OpenFile* found = find(handle);
    if (found == nullptr) return {HostStatus::error(dos::invalid_handle)};
    const OpenFile& file = *found;
    ReadResult result;
    int error = 0;
    if (file.fd < 0) return result;  // a placeholder made without an open: empty
    if (file.kind != FileKind::regular) {
        const ReadOnce once =
            read_nonblocking(file.fd, buffer.data(), buffer.size(), file.kind == FileKind::fifo);
        result.delivered = once.delivered;
        result.would_block = once.would_block;
        error = once.error;
    } else if (!file.remote) {
        if (read_fully(file.fd, buffer.data(), buffer.size(), result.delivered, StopRequestCancel(waits_)) !=
            0)
            error = errno;
    } else {
        // Read into the call's own room: given up, it may still be reading.
        const auto got = call(true, [fd = file.fd, size = buffer.size()](const Cancel& cancel) {
            std::vector<std::uint8_t> room(size);
            std::size_t delivered = 0;
            const int failed = read_fully(fd, room.data(), size, delivered, cancel) != 0 ? errno : 0;
            room.resize(delivered);
            return std::pair(std::move(room), failed);
        });
        if (!got) return {HostStatus::stopped()};
        result.delivered = got->first.size();
        std::memcpy(buffer.data(), got->first.data(), result.delivered);
        error = got->second;
    }
    if (error != 0)
        result.status =
            status_of(error, FileOp::read, false, file.kind == FileKind::character_device, file.device);
    return result;
}

void DosFileSystem::wait_readable(FileHandle handle, std::chrono::milliseconds timeout) {
    const OpenFile* file = find(handle);
    if (file != nullptr && file->fd >= 0)
        wait_until_readable(file->fd, static_cast<int>(timeout.count()), StopRequestCancel(waits_));
}

HostStatus DosFileSystem::close(FileHandle handle) {
    OpenFile* found = find(handle);
    if (found == nullptr) return HostStatus::error(dos::invalid_handle);
    const OpenFile file = *found;
    // Order does not matter: a handful of files are open at a time.
    *found = open_.back();
    open_.pop_back();
    // A call given up may still use the file: it stays open until the end.
    if (given_up_ || file.fd < 0) return HostStatus::ok();
    const auto closed =
        call(file.remote, [fd = file.fd](const Cancel&) { return close_descriptor(fd) == 0 ? 0 : errno; });
    if (!closed) return HostStatus::stopped();
    if (*closed == 0) return HostStatus::ok();
    return status_of(*closed, FileOp::close, false, file.kind == FileKind::character_device, file.device);
}

}  // namespace nilfile::host
