#pragma once
// In-memory hosts for whole runs in-process: a keyboard queue the test
// fills, a display that only counts, and files served from memory with
// failures injected on demand.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/system_host.hpp"
#include "console/console_host.hpp"
#include "files/file_host.hpp"

namespace nilfile::testing {

inline Key key(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
inline Key extended_key(std::uint8_t scan) { return Key{0, scan}; }
inline std::vector<Key> keys(std::string_view typed) {
    std::vector<Key> out;
    for (char c : typed) out.push_back(key(c));
    return out;
}

class FakeKeyboard final : public KeyboardHost {
public:
    std::deque<Key> queue;
    bool stop = false;      // a stop request from outside the keyboard (a signal, the end of input)
    bool stop_key = false;  // a stop request of the Ctrl-Break key
    int polls = 0;          // looks at the input made by key_waiting()
    int waits = 0;          // key waits of the line editor
    int discards = 0;
    std::vector<std::chrono::microseconds> idle;  // every pause requested after an empty poll
    // Called at every look at the input, before it answers: a test can type
    // or raise a stop request at a chosen moment.
    std::function<void(FakeKeyboard&)> on_look;
    // Keys typed once the line editor first waits: after the credit pause.
    std::deque<Key> at_prompt;

    void type(std::string_view typed) {
        for (char c : typed) queue.push_back(key(c));
    }

    bool key_waiting() override {
        ++polls;
        if (on_look) on_look(*this);
        return !queue.empty();
    }
    Key take_key() override {
        Key k = queue.front();
        queue.pop_front();
        return k;
    }
    void let_time_pass(std::chrono::microseconds duration) override { idle.push_back(duration); }
    bool wait_for_key() override {
        ++waits;
        if (waits == 1) {
            queue.insert(queue.end(), at_prompt.begin(), at_prompt.end());
            at_prompt.clear();
        }
        if (on_look) on_look(*this);
        if (!queue.empty()) return true;
        // The keys ran out: like a keyboard that is gone, a stop request.
        stop = true;
        return false;
    }
    bool stop_requested() override { return stop || stop_key; }
    void clear_stop_request() override { stop = stop_key = false; }
    void forget_stop_key() override { stop_key = false; }
    void discard_keys() override {
        ++discards;
        queue.clear();
    }
};

class FakeDisplay final : public DisplayHost {
public:
    int presents = 0;
    int tones = 0;
    bool restored = false;
    CursorState restored_cursor;
    std::optional<std::string> refusal;

    std::vector<CursorState> presented;  // the cursor of every frame asked for
    // What the display was shown of the rows about to leave, when asked to
    // keep it (it takes memory): the top row of every scroll, and "clear"
    // for every clear, in order.
    bool keep_leaving = false;
    std::vector<std::string> leaving;
    // Called after every printed item and line end: a test can change the
    // world at a chosen moment of the run.
    std::function<void(const Screen&)> on_progress;

    void present(const Screen&, CursorState cursor) override {
        ++presents;
        presented.push_back(cursor);
    }
    void progress(const Screen& screen, CursorState) override {
        if (on_progress) on_progress(screen);
    }
    void tone() override { ++tones; }
    void before_scroll(const Screen& screen) override {
        if (!keep_leaving) return;
        std::string top = screen.row_text(1);
        leaving.push_back(top.substr(0, top.find_last_not_of(' ') + 1));
    }
    void before_clear(const Screen&) override {
        if (keep_leaving) leaving.emplace_back("clear");
    }
    void restore(const Screen&, CursorState cursor) override {
        restored = true;
        restored_cursor = cursor;
    }
    void refuse(std::string_view message) override { refusal = std::string(message); }
};

class FakeSystem final : public SystemHost {
public:
    int major = 3;
    bool memory = true;
    int dos_major_version() override { return major; }
    bool reserve_run_memory() override { return memory; }
};

// A failure injected into one kind of call on one name.
struct InjectedFailure {
    std::optional<std::uint16_t> os_code;    // the call reports this code
    std::vector<DeviceError> device_errors;  // met during the call; the last is reported
    int after = 0;                           // so many calls go through before the failure starts
};

class FakeFileHost final : public FileHost {
public:
    // The kinds of call a failure is injected into: open is either open for
    // reading (open_existing, probe_placeholder), create is create_placeholder.
    enum class Call { open, create, read, close };
    // Which call each name was handed to.
    enum class Opened { existing, probe, create };

    // Files by the name the operating system gets (capitals).
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    // Files whose reads may wait (FIFOs, devices): each read takes the next
    // step, what arrived by then: bytes, nothing yet (nullopt: would block),
    // or "" for the end. When the steps run out the file has ended.
    std::map<std::string, std::deque<std::optional<std::string>>> streams;
    std::map<std::pair<Call, std::string>, InjectedFailure> failures;
    std::vector<std::string> opened_names;  // every name handed to an open or create, in order
    std::vector<Opened> opened_by;          // and the call it was handed to
    // Probes ahead: room_ahead() offers this many names, less those told and
    // not yet probed (as a host's bounded queue would). Every name told is
    // kept, in order; nothing is probed ahead.
    std::size_t ahead_room = 0;
    std::vector<std::string> told_ahead;
    std::vector<std::size_t> read_sizes;         // the buffer size of every read
    int waits = 0;                               // calls of wait_readable
    std::function<void(FakeFileHost&)> on_wait;  // called at every wait
    // Called as every open, create, read and close begins.
    std::function<void(Call, const std::string& name)> on_call;

    void fail(Call call, const std::string& name, InjectedFailure failure) {
        failures[{call, name}] = std::move(failure);
    }
    std::size_t open_handles() const { return handles_.size(); }

    OpenResult open_existing(std::string_view handed) override {
        return open_for_reading(handed, Opened::existing);
    }
    // The probe opens for reading, reads the first block and closes, each
    // call with the failures injected into it.
    ProbeResult probe_placeholder(std::string_view handed) override {
        ++probes_;
        const OpenResult opened = open_for_reading(handed, Opened::probe);
        ProbeResult probe{opened.status};
        if (opened.handle == no_handle) return probe;
        const ReadResult first = read(opened.handle, probe.block);
        const HostStatus closed = close(opened.handle);
        if (opened.status.failed || opened.status.device_error) return probe;
        if (first.status.failed || first.status.device_error) return {first.status};
        probe.size = first.delivered;
        probe.closed = closed;
        return probe;
    }
    OpenResult create_placeholder(std::string_view handed) override {
        const std::string name(handed);
        if (on_call) on_call(Call::create, name);
        opened_names.push_back(name);
        opened_by.push_back(Opened::create);
        OpenResult result;
        result.status = injected(Call::create, name);
        if (result.status.failed && !result.status.device_error) return result;
        if (directories.count(name) || files.count(name)) return {HostStatus::error(dos::access_denied)};
        files[name].clear();
        result.handle = new_handle(name);
        return result;
    }
    ReadResult read(FileHandle handle, std::span<std::uint8_t> buffer) override {
        Open& open = handles_.at(handle);
        if (on_call) on_call(Call::read, open.name);
        read_sizes.push_back(buffer.size());
        ReadResult result;
        result.status = injected(Call::read, open.name);
        if (result.status.failed && !result.status.device_error) return result;
        if (auto stream = streams.find(open.name); stream != streams.end()) {
            auto& steps = stream->second;
            if (steps.empty()) return result;  // the end
            if (!steps.front()) {
                steps.pop_front();
                result.would_block = true;
                return result;
            }
            std::string& arrived = *steps.front();
            result.delivered = std::min(buffer.size(), arrived.size());
            std::copy_n(arrived.data(), result.delivered, buffer.data());
            arrived.erase(0, result.delivered);
            // An explicit end ("") stays; bytes that are all taken are gone.
            if (arrived.empty() && result.delivered > 0) steps.pop_front();
            return result;
        }
        const std::string& data = files.at(open.name);
        result.delivered = std::min(buffer.size(), data.size() - std::min(data.size(), open.offset));
        std::copy_n(data.data() + open.offset, result.delivered, buffer.data());
        open.offset += result.delivered;
        return result;
    }
    void wait_readable(FileHandle, std::chrono::milliseconds) override {
        ++waits;
        if (on_wait) on_wait(*this);
    }
    HostStatus close(FileHandle handle) override {
        auto found = handles_.find(handle);
        if (found == handles_.end()) return HostStatus::error(dos::invalid_handle);
        const std::string name = found->second.name;
        if (on_call) on_call(Call::close, name);
        handles_.erase(found);
        return injected(Call::close, name);
    }
    std::size_t room_ahead() override {
        const std::size_t waiting = told_ahead.size() - std::min(told_ahead.size(), probes_);
        return ahead_room - std::min(ahead_room, waiting);
    }
    void expect_probe(std::string_view name) override { told_ahead.emplace_back(name); }

private:
    // Both opens for reading: the listing's and a placeholder's probe.
    OpenResult open_for_reading(std::string_view handed, Opened by) {
        const std::string name(handed);
        if (on_call) on_call(Call::open, name);
        opened_names.push_back(name);
        opened_by.push_back(by);
        OpenResult result;
        result.status = injected(Call::open, name);
        // A failure with a code of its own opens nothing.
        if (result.status.failed && !result.status.device_error) return result;
        const bool stream = streams.count(name) != 0;
        if (directories.count(name)) {
            result.status.failed = true;
            result.status.code = dos::access_denied;
            return result;
        }
        if (!stream && !files.count(name)) {
            result.status.failed = true;
            result.status.code = dos::file_not_found;
            return result;
        }
        // A device error on a call that went through leaves the file open.
        result.handle = new_handle(name);
        result.reads_may_wait = stream;
        return result;
    }
    struct Open {
        std::string name;
        std::size_t offset = 0;
    };
    FileHandle new_handle(const std::string& name) {
        handles_[next_] = Open{name, 0};
        return next_++;
    }
    HostStatus injected(Call call, const std::string& name) {
        auto found = failures.find({call, name});
        if (found == failures.end()) return HostStatus::ok();
        if (found->second.after > 0) {
            --found->second.after;
            return HostStatus::ok();
        }
        HostStatus status;
        if (found->second.os_code) status = HostStatus::error(*found->second.os_code);
        // Of several device errors in one call the last is the one reported.
        if (!found->second.device_errors.empty()) status.device_error = found->second.device_errors.back();
        return status;
    }

    std::map<FileHandle, Open> handles_;
    FileHandle next_ = 100;
    std::size_t probes_ = 0;  // calls of probe_placeholder
};

inline DeviceError disk_error(std::uint8_t code, std::uint8_t drive = 2) {
    DeviceError error;
    error.disk_error = true;
    error.drive = drive;
    error.error_code = code;
    return error;
}

inline DeviceError character_device_error(std::uint8_t code, std::string_view name8,
                                          std::uint16_t attribute = character_device_attribute) {
    DeviceError error;
    error.disk_error = false;
    error.error_code = code;
    error.header.attribute = attribute;
    for (std::size_t i = 0; i < 8; ++i) error.header.name[i] = i < name8.size() ? name8[i] : ' ';
    return error;
}

}  // namespace nilfile::testing
