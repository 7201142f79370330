/*
 * Tracks the armed handler and whether one is running: raise_error enters the handler state,
 * resume_at leaves it.
 */
#include "errors/error_trap.hpp"

namespace nilfile {

void ErrorTrap::arm_error_trap(Handler handler) { armed_ = handler; }

Status ErrorTrap::disarm_error_trap() {
    if (handler_active_) return latest_;
    armed_.reset();
    return std::nullopt;
}

Status ErrorTrap::resume_at(Location location) {
    if (!handler_active_) {
        // Not a trappable error: the armed handler is not entered.
        latest_ = Failure{err::resume_without_error, location};
        return latest_;
    }
    handler_active_ = false;
    // Only the number is zeroed; the location of the handled error stays readable.
    latest_.number = 0;
    return std::nullopt;
}

std::optional<Handler> ErrorTrap::raise_error(const Failure& failure) {
    latest_ = failure;
    // An error raised inside the handler is recorded but not trapped again.
    if (handler_active_ || !armed_) return std::nullopt;
    handler_active_ = true;
    return armed_;
}

}  // namespace nilfile
