#include "host/dos_fs/dos_file_system.hpp"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <tuple>

#include "host/dos_fs/path_resolver.hpp"

namespace nilfile::host {

namespace {

// Probe threads and the names they may run ahead: on a share each probe
// waits for its round trips, so many are under way at once; on a local disk
// a few threads beside the run's own keep up with it.
constexpr unsigned remote_probe_threads = 64;
constexpr std::size_t remote_ring = 256;
constexpr unsigned local_probe_threads = 4;
constexpr std::size_t local_ring = 64;
// Of the last 16 probes, how many found the name missing for the pass to
// count as one that creates.
constexpr int create_pass_share = 12;

OpenResult insufficient_memory() { return {HostStatus::error(dos::insufficient_memory)}; }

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
      features_(std::make_shared<KernelFeatures>()),
      working_(std::make_unique<WorkingDirectory>(
          working_directory.empty() ? std::string(".") : std::move(working_directory), options, *features_)) {
}

DosFileSystem::~DosFileSystem() {
    // A call given up is asked to end too; most do at once.
    const bool threads_ended = !workers_ || workers_->stop();
    if (!threads_ended) {
        // A call that never came back may still use the directory and the
        // files: they stay as they are until the process ends.
        (void)working_.release();
        return;
    }
    for (const OpenFile& file : open_)
        if (file.fd >= 0) close_descriptor(file.fd);
}

template <class Work>
std::optional<std::invoke_result_t<Work&, const Cancel&>> DosFileSystem::call(bool wait_possible, Work work) {
    using Result = std::invoke_result_t<Work&, const Cancel&>;
    if (given_up_) return std::nullopt;
    if (!wait_possible || !workers_ || !workers_->started()) return work(StopRequestCancel(waits_));
    // The call owns its work and its result: given up, it runs on without us.
    struct Job final : Workers::Call {
        explicit Job(Work w) : work(std::move(w)) {}
        void run(const Cancel& cancel) override {
            try {
                result.emplace(work(cancel));
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
        }
        Work work;
        std::optional<Result> result;
        bool out_of_memory = false;
    };
    const auto job = std::make_shared<Job>(std::move(work));
    if (!workers_->run(job, [this] { return keep_waiting(); })) {
        give_up();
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

void DosFileSystem::give_up() { given_up_ = true; }

bool DosFileSystem::hold() {
    if (working_->descriptor() < 0) return false;
    if (!workers_tried_) start_workers();
    return true;
}

void DosFileSystem::start_workers() {
    workers_tried_ = true;
    const bool remote = working_->kind().remote;
    unsigned probers = remote ? remote_probe_threads : std::min(local_probe_threads, usable_processors() - 1);
    if (options_.workers) {
        if (*options_.workers == 0) return;  // every call on this thread, one after another
        probers = *options_.workers;
    }
    try {
        workers_ = std::make_unique<Workers>(probers, remote ? remote_ring : local_ring,
                                             working_->descriptor(), features_);
    } catch (const std::bad_alloc&) {
        // Without threads the calls are made here, one after another.
    }
    if (workers_ && !workers_->started()) workers_.reset();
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

OpenResult DosFileSystem::open_existing(std::string_view name) {
    return open_guarded(name, &DosFileSystem::open_listing);
}

OpenResult DosFileSystem::probe_placeholder(std::string_view name) {
    return open_guarded(name, &DosFileSystem::open_placeholder);
}

OpenResult DosFileSystem::open_guarded(std::string_view name,
                                       OpenResult (DosFileSystem::*open)(std::string_view)) {
    if (given_up_) return {HostStatus::stopped()};
    try {
        open_.reserve(open_.size() + 1);
        return (this->*open)(name);
    } catch (const std::bad_alloc&) {
        return insufficient_memory();
    }
}

OpenResult DosFileSystem::open_placeholder(std::string_view name) {
    const PlaceholderName parsed = parse_placeholder(name);
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
    if (!hold()) return {status_of(errno, FileOp::open_for_input, errno == ENOENT, false, {})};
    const std::optional<ProbeAnswer> ahead = answer_made_ahead(parsed.name);
    const std::uint64_t made_before = working_->creates();
    // An answer made ahead that found the name there needs no call at the turn.
    const bool calls = !ahead || ahead->found == ProbeAnswer::Found::missing;
    const auto answer =
        call(may_wait() && calls, [w = working_.get(), name = parsed.name, ahead](const Cancel& cancel) {
            return w->probe(name, ahead, cancel);
        });
    if (!answer) return {HostStatus::stopped()};
    const bool made = working_->creates() != made_before;
    if (workers_ && made) workers_->created(parsed.name);
    recent_missing_ = recent_missing_ << 1 | (made ? 1u : 0u);
    return opened_probe(*answer, parsed.name);
}

std::optional<ProbeAnswer> DosFileSystem::answer_made_ahead(const HostName& name) {
    if (!workers_) return std::nullopt;
    std::optional<ProbeAnswer> ahead = workers_->take(name, [this] { return keep_waiting(); });
    if (workers_->gave_up()) give_up();
    return ahead;
}

OpenResult DosFileSystem::opened_probe(const ProbeAnswer& answer, const HostName& name) {
    OpenFile file;
    file.device_name_length =
        static_cast<std::uint8_t>(std::min(name.view().size(), file.device_name.size()));
    std::copy_n(name.view().begin(), file.device_name_length, file.device_name.begin());
    switch (answer.found) {
        case ProbeAnswer::Found::regular:
            file.probed = true;
            file.probe = answer;
            return add_open_file(file);
        case ProbeAnswer::Found::other_kind:
            // It exists; reading it would take bytes from a FIFO's reader or
            // keys from a terminal, and opening it may act on a device.
            file.probed = true;
            file.kind = answer.kind;
            return add_open_file(file);
        case ProbeAnswer::Found::directory: return {HostStatus::error(dos::access_denied)};
        case ProbeAnswer::Found::missing: return {HostStatus::error(dos::file_not_found)};
        case ProbeAnswer::Found::failed: break;
    }
    return {status_of(answer.error, FileOp::open_for_input, false, false, name.view())};
}

OpenResult DosFileSystem::open_listing(std::string_view name) {
    const ParsedName parsed = parse_any_path(name);
    if (parsed.error != 0) return {HostStatus::error(parsed.error)};
    // Without the working directory held, names are looked up from the
    // process's own: an absolute one still opens.
    const int base = hold() ? working_->descriptor() : AT_FDCWD;
    // The listing's name may lead onto a share anywhere: its open is made on
    // the call thread whatever the working directory is.
    const auto opened = call(true, [base, path = parsed.path](const Cancel& cancel) {
        OpenedPath result = open_any_path(path, base, cancel);
        FileKind kind = FileKind::missing;
        bool remote = false;
        if (result.fd >= 0) {
            kind = kind_of_descriptor(result.fd);
            remote = kind_of_file_system(result.fd).remote;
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
    OpenFile file;
    file.fd = result.fd;
    file.kind = kind;
    file.remote = remote;
    file.device_name_length =
        static_cast<std::uint8_t>(std::min(result.dos_last.size(), file.device_name.size()));
    std::copy_n(result.dos_last.begin(), file.device_name_length, file.device_name.begin());
    return add_open_file(file);
}

OpenResult DosFileSystem::create_placeholder(std::string_view name) {
    if (given_up_) return {HostStatus::stopped()};
    try {
        const PlaceholderName parsed = parse_placeholder(name);
        if (parsed.error != 0) return {HostStatus::error(parsed.error)};
        open_.reserve(open_.size() + 1);
        if (!hold()) return {status_of(errno, FileOp::create, errno == ENOENT, false, parsed.name.view())};
        const std::uint64_t made_before = working_->creates();
        const bool calls = !working_->made_at_probe(parsed.name);
        const auto made =
            call(may_wait() && calls, [w = working_.get(), name = parsed.name](const Cancel& cancel) {
                return w->create(name, cancel);
            });
        if (!made) return {HostStatus::stopped()};
        if (workers_ && working_->creates() != made_before) workers_->created(parsed.name);
        if (made->error != 0) {
            return {
                status_of(made->error, FileOp::create, made->directory_missing, false, parsed.name.view())};
        }
        OpenFile file;
        file.fd = made->fd;
        file.remote = may_wait();
        return add_open_file(file);
    } catch (const std::bad_alloc&) {
        return insufficient_memory();
    }
}

std::size_t DosFileSystem::room_ahead() {
    if (given_up_ || !hold() || !workers_) return 0;
    // On a local disk, probes ahead of names that turn out missing only
    // contend with the creates for the directory: while most names of late
    // were missing, the probes are made at their turns.
    if (!may_wait() && std::popcount(recent_missing_) >= create_pass_share) return 0;
    return workers_->room();
}

void DosFileSystem::expect_probe(std::string_view name) {
    if (!workers_) return;
    const PlaceholderName parsed = parse_placeholder(name);
    // A name that is no file name here is refused at its turn without a probe.
    if (parsed.error == 0) workers_->post(parsed.name);
}

ReadResult DosFileSystem::read(FileHandle handle, std::span<std::uint8_t> buffer) {
    OpenFile* file = find(handle);
    if (file == nullptr) return {HostStatus::error(dos::invalid_handle)};
    if (file->probed) {
        // The block the probe read, once; then the end.
        ReadResult result;
        if (file->block_delivered) return result;
        file->block_delivered = true;
        result.delivered = std::min(file->probe.size, buffer.size());
        std::memcpy(buffer.data(), file->probe.block.data(), result.delivered);
        if (file->probe.error != 0) {
            const std::string_view name(file->device_name.data(), file->device_name_length);
            result.status = status_of(file->probe.error, FileOp::read, false, false, name);
        }
        return result;
    }
    if (file->fd < 0) return {};
    return read_file(*file, buffer);
}

ReadResult DosFileSystem::read_file(OpenFile& file, std::span<std::uint8_t> buffer) {
    ReadResult result;
    int error = 0;
    if (file.kind != FileKind::regular) {
        const ReadOnce once = read_nonblocking(file.fd, buffer.data(), buffer.size());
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
    if (error != 0) {
        const std::string_view name(file.device_name.data(), file.device_name_length);
        result.status = status_of(error, FileOp::read, false, file.kind == FileKind::character_device, name);
    }
    return result;
}

void DosFileSystem::wait_readable(FileHandle handle, std::chrono::milliseconds timeout) {
    const OpenFile* file = find(handle);
    if (file != nullptr && file->fd >= 0) wait_until_readable(file->fd, static_cast<int>(timeout.count()));
}

HostStatus DosFileSystem::close(FileHandle handle) {
    const auto it =
        std::find_if(open_.begin(), open_.end(), [handle](const OpenFile& f) { return f.handle == handle; });
    if (it == open_.end()) return HostStatus::error(dos::invalid_handle);
    const OpenFile file = *it;
    // Order does not matter: a handful of files are open at a time.
    *it = open_.back();
    open_.pop_back();
    // A call given up may still use the file: it stays open until the end.
    if (given_up_) return HostStatus::ok();
    const std::string_view name(file.device_name.data(), file.device_name_length);
    int error = file.probed ? file.probe.close_error : 0;
    if (file.fd >= 0) {
        const auto closed = call(
            file.remote, [fd = file.fd](const Cancel&) { return close_descriptor(fd) == 0 ? 0 : errno; });
        if (!closed) return HostStatus::stopped();
        error = *closed;
    }
    if (error == 0) return HostStatus::ok();
    return status_of(error, FileOp::close, false, file.kind == FileKind::character_device, name);
}

}  // namespace nilfile::host
