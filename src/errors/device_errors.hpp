#pragma once
// The device-error capture: the hook records the latest device error of the
// run (code and device name, never cleared) and the pending device error of
// the call in progress.

#include <cstdint>
#include <string>

#include "errors/device_error_hook.hpp"
#include "errors/os_call.hpp"

namespace nilfile {

// The device error code from the operating system's error code E and the
// failing device's attribute word A.
std::uint16_t compose_device_error_code(std::uint8_t error_code, std::uint16_t attribute);

class DeviceErrors final : public DeviceErrorHook {
public:
    explicit DeviceErrors(PendingDeviceError& pending) : pending_(pending) {}

    void device_error(const DeviceErrorEvent& event) override;

    std::int16_t device_error_code() const { return static_cast<std::int16_t>(code_); }
    std::string device_error_name() const { return name_; }
    void reset();

private:
    PendingDeviceError& pending_;
    std::uint16_t code_ = 0;
    std::string name_;
};

}  // namespace nilfile
