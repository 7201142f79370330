#pragma once
// The operating-system call wrapper: every file call goes through it, so a
// device error recorded during the call decides its outcome, also when the
// operating system itself reports success.

#include <cstdint>
#include <optional>

#include "errors/error_numbers.hpp"

namespace nilfile {

struct OsStatus {
    bool failed = false;
    std::uint16_t code = 0;  // the operating system's error code when failed
    static OsStatus ok() { return {}; }
    static OsStatus error(std::uint16_t c) { return {true, c}; }
};

// The pending device error of the call in progress, kept with the error state.
class PendingDeviceError {
public:
    void clear() { code_.reset(); }
    void record(std::uint8_t device_code) { code_ = device_code; }
    std::optional<std::uint8_t> get() const { return code_; }

private:
    std::optional<std::uint8_t> code_;
};

// Makes one call; returns the error number of its failure, or nothing.
template <class Call>
std::optional<ErrorNumber> os_call(PendingDeviceError& pending, Call&& call) {
    pending.clear();
    const OsStatus status = call();
    if (auto device_code = pending.get()) return error_for_device_code(*device_code);
    if (status.failed) return error_for_os_code(status.code);
    return std::nullopt;
}

}  // namespace nilfile
