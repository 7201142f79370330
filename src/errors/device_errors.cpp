#include "errors/device_errors.hpp"

namespace nilfile {

std::uint16_t compose_device_error_code(std::uint8_t error_code, std::uint16_t attribute) {
    const unsigned e = error_code & 0x0Fu;
    return static_cast<std::uint16_t>((attribute & 0xE000u) | ((attribute & 0x000Fu) << 8) | e);
}

void DeviceErrors::device_error(const DeviceErrorEvent& event) {
    const auto e = static_cast<std::uint8_t>(event.error_code & 0x0F);
    pending_.record(e);
    if (event.disk_error) {
        name_ = std::string{static_cast<char>('A' + event.drive), ':'};
    } else {
        name_.assign(event.header.name.data(), event.header.name.size());
    }
    code_ = compose_device_error_code(e, event.header.attribute);
}

void DeviceErrors::reset() {
    code_ = 0;
    name_.clear();
}

}  // namespace nilfile
