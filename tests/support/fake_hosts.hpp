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
    bool stop = false;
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
    bool stop_requested() override { return stop; }
    void clear_stop_request() override { stop = false; }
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

    void present(const Screen&, CursorState cursor) override {
        ++presents;
        presented.push_back(cursor);
    }
    void progress(const Screen&, CursorState) override {}
    void tone() override { ++tones; }
    void restore(const Screen&, CursorState cursor) override {
        restored = true;
        restored_cursor = cursor;
    }
    void refuse(std::string_view message) override { refusal = std::string(message); }
};

class FakeSystem final : public SystemHost {
public:
    int major = 3, minor = 30;
    bool memory = true;
    int dos_major_version() override { return major; }
    int dos_minor_version() override { return minor; }
    bool reserve_run_memory() override { return memory; }
};

// A failure injected into one kind of call on one name.
struct InjectedFailure {
    std::optional<std::uint16_t> os_code;          // the call reports this code
    std::vector<DeviceErrorEvent> device_errors;  // hook entries during the call
    int after = 0;  // so many calls go through before the failure starts
};

class FakeFileHost final : public FileHost {
public:
    enum class Call { open, create, read, close };

    // Files by the name the operating system gets (capitals).
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    std::map<std::pair<Call, std::string>, InjectedFailure> failures;
    DeviceErrorHook* hook = nullptr;
    bool hook_was_installed = false;
    std::vector<std::string> opened_names;  // every name handed to open_existing or create
    std::vector<NameUse> uses;

    void fail(Call call, const std::string& name, InjectedFailure failure) {
        failures[{call, name}] = std::move(failure);
    }
    std::size_t open_handles() const { return handles_.size(); }

    void set_device_error_hook(DeviceErrorHook* h) override {
        hook = h;
        if (h) hook_was_installed = true;
    }

    OsStatus open_existing(const std::string& name, NameUse use, FileHandle& handle) override {
        opened_names.push_back(name);
        uses.push_back(use);
        if (auto status = injected(Call::open, name)) return *status;
        if (directories.count(name)) return OsStatus::error(dos::access_denied);
        if (!files.count(name)) return OsStatus::error(dos::file_not_found);
        handle = new_handle(name);
        return OsStatus::ok();
    }
    OsStatus create(const std::string& name, NameUse use, FileHandle& handle) override {
        opened_names.push_back(name);
        uses.push_back(use);
        if (auto status = injected(Call::create, name)) return *status;
        if (directories.count(name)) return OsStatus::error(dos::access_denied);
        if (use == NameUse::placeholder && files.count(name)) return OsStatus::error(dos::access_denied);
        files[name].clear();
        handle = new_handle(name);
        return OsStatus::ok();
    }
    OsStatus read(FileHandle handle, std::uint8_t* buffer, std::size_t size, std::size_t& delivered) override {
        Open& open = handles_.at(handle);
        if (auto status = injected(Call::read, open.name)) return *status;
        const std::string& data = files.at(open.name);
        delivered = std::min(size, data.size() - std::min(data.size(), open.offset));
        std::copy_n(data.data() + open.offset, delivered, buffer);
        open.offset += delivered;
        return OsStatus::ok();
    }
    OsStatus close(FileHandle handle) override {
        auto found = handles_.find(handle);
        if (found == handles_.end()) return OsStatus::error(dos::invalid_handle);
        const std::string name = found->second.name;
        handles_.erase(found);
        if (auto status = injected(Call::close, name)) return *status;
        return OsStatus::ok();
    }

private:
    struct Open {
        std::string name;
        std::size_t offset = 0;
    };
    FileHandle new_handle(const std::string& name) {
        handles_[next_] = Open{name, 0};
        return next_++;
    }
    std::optional<OsStatus> injected(Call call, const std::string& name) {
        auto found = failures.find({call, name});
        if (found == failures.end()) return std::nullopt;
        if (found->second.after > 0) {
            --found->second.after;
            return std::nullopt;
        }
        for (const DeviceErrorEvent& event : found->second.device_errors) {
            if (hook) hook->device_error(event);
        }
        // Without a code of its own the call goes on as if the device had done
        // its work: the hook's "ignore" answer.
        if (found->second.os_code) return OsStatus::error(*found->second.os_code);
        return std::nullopt;
    }

    std::map<FileHandle, Open> handles_;
    FileHandle next_ = 100;
};

inline DeviceErrorEvent disk_error(std::uint8_t code, std::uint8_t drive = 2) {
    DeviceErrorEvent event;
    event.disk_error = true;
    event.drive = drive;
    event.error_code = code;
    return event;
}

inline DeviceErrorEvent character_device_error(std::uint8_t code, std::string_view name8,
                                               std::uint16_t attribute = character_device_attribute) {
    DeviceErrorEvent event;
    event.disk_error = false;
    event.error_code = code;
    event.header.attribute = attribute;
    for (std::size_t i = 0; i < 8; ++i) event.header.name[i] = i < name8.size() ? name8[i] : ' ';
    return event;
}

}  // namespace nilfile::testing
