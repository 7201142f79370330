#pragma once
// A file host that hands every call on to the in-memory fake and keeps a log
// of it: what was asked, what came back, and where the run stood at that
// moment, so that a whole run can be judged afterwards by what its file
// calls met.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::fuzz {

struct HostCall {
    // open is open_existing (the listing), probe and create a placeholder's.
    enum class Kind { open, probe, create, read, wait, close };
    Kind kind = Kind::open;
    std::string name;               // for a read or close, the name its handle was opened by
    FileHandle handle = no_handle;  // handed out, or used
    HostStatus status;
    HostStatus closed;                     // a probe's close, which the entry's close reports
    std::size_t asked = 0, delivered = 0;  // bytes of a read
    bool would_block = false;              // a read that found nothing there yet
    bool reads_may_wait = false;           // an open of a FIFO or device
    // Where the run stood when the call was made.
    bool listing_bound = false;      // file number 1
    bool placeholder_bound = false;  // file number 2
    // The run had already ended (its final error report written, or a stop
    // request acted on): only the closing of what is still open follows.
    bool after_the_end = false;
    std::uint64_t screen_version = 0;

    bool failed() const { return status.failed || status.device_error.has_value(); }
};

class RecordingFileHost final : public FileHost {
public:
    RecordingFileHost(testing::FakeFileHost& fake, testing::FakeKeyboard& keyboard)
        : fake_(fake), keyboard_(keyboard) {}

    // Set once the run exists: the log notes its state at every call.
    void watch(const Run& run) { run_ = &run; }
    // Called as the listing is first opened, with the name it is opened by.
    std::function<void(const std::string& name)> on_listing_open;
    // Called before every call is handed on, with the number of calls so far.
    std::function<void(std::size_t calls)> on_call;

    const std::vector<HostCall>& calls() const { return calls_; }

    OpenResult open_existing(std::string_view handed) override {
        const std::string name(handed);
        HostCall& call = begin(HostCall::Kind::open, name);
        if (!listing_opened_) {
            listing_opened_ = true;
            if (on_listing_open) on_listing_open(name);
        }
        return opened(call, fake_.open_existing(name));
    }
    ProbeResult probe_placeholder(std::string_view handed) override {
        const std::string name(handed);
        HostCall& call = begin(HostCall::Kind::probe, name);
        const ProbeResult result = fake_.probe_placeholder(name);
        call.status = result.status;
        call.closed = result.closed;
        call.delivered = result.size;
        return result;
    }
    OpenResult create_placeholder(std::string_view handed) override {
        const std::string name(handed);
        HostCall& call = begin(HostCall::Kind::create, name);
        return opened(call, fake_.create_placeholder(name));
    }
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override {
        HostCall& call = begin(HostCall::Kind::read, name_of(handle));
        call.handle = handle;
        call.asked = buffer.size();
        const ReadResult result = fake_.read(handle, buffer);
        call.status = result.status;
        call.delivered = result.delivered;
        call.would_block = result.would_block;
        return result;
    }
    void wait_readable(FileHandle handle, std::chrono::milliseconds timeout) override {
        begin(HostCall::Kind::wait, name_of(handle)).handle = handle;
        fake_.wait_readable(handle, timeout);
    }
    HostStatus close(FileHandle handle) override {
        HostCall& call = begin(HostCall::Kind::close, name_of(handle));
        call.handle = handle;
        call.status = fake_.close(handle);
        return call.status;
    }

private:
    // Notes what an open or create handed back.
    OpenResult opened(HostCall& call, const OpenResult& result) {
        call.status = result.status;
        call.handle = result.handle;
        call.reads_may_wait = result.reads_may_wait;
        if (result.handle != no_handle) names_.emplace_back(result.handle, call.name);
        return result;
    }
    HostCall& begin(HostCall::Kind kind, const std::string& name) {
        if (on_call) on_call(calls_.size());
        HostCall call;
        call.kind = kind;
        call.name = name;
        if (run_ != nullptr) {
            call.listing_bound = run_->files().bound(listing_file);
            call.placeholder_bound = run_->files().bound(placeholder_file);
            const ErrorTrap& errors = run_->errors();
            // A raised error that no handler is working on any more has had
            // its final error report; a stop request acted on discards the keys.
            call.after_the_end =
                (errors.error_number() != 0 && !errors.handler_active()) || keyboard_.discards > 0;
            call.screen_version = run_->screen().version();
        }
        calls_.push_back(std::move(call));
        return calls_.back();
    }
    std::string name_of(FileHandle handle) const {
        for (const auto& [known, name] : names_)
            if (known == handle) return name;
        return {};
    }

    testing::FakeFileHost& fake_;
    testing::FakeKeyboard& keyboard_;
    const Run* run_ = nullptr;
    bool listing_opened_ = false;
    std::vector<HostCall> calls_;
    std::vector<std::pair<FileHandle, std::string>> names_;
};

}  // namespace nilfile::fuzz
