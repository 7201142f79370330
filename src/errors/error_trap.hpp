#pragma once
// The run's error state (trap, handler state, latest error). It only decides
// where control goes; the run carries the decision out.

#include <optional>

#include "errors/failure.hpp"

namespace nilfile {

// The places in the utility's code that a trap can send an error to.
enum class Handler { listing_open, create };

class ErrorTrap {
public:
    void arm_error_trap(Handler handler);
    // Nothing, the trap disarmed; in the handler state the error being handled,
    // whose final report ends the run.
    [[nodiscard]] Status disarm_error_trap();
    // Nothing, the handler state ended and error_number 0 (the caller goes on
    // after the call); outside that state error 20, which ends the run.
    [[nodiscard]] Status resume_at(Location location);
    // Records the error; the handler that control goes to (armed, none active),
    // or nothing when the run ends with this error's final report.
    [[nodiscard]] std::optional<Handler> raise_error(const Failure& failure);
    // The final error report is being made: the handler state ends with the run.
    void end_handler_state() { handler_active_ = false; }

    ErrorNumber error_number() const { return latest_.number; }
    Location error_location() const { return latest_.location; }
    bool handler_active() const { return handler_active_; }
    std::optional<Handler> armed_handler() const { return armed_; }

private:
    Failure latest_;
    std::optional<Handler> armed_;
    bool handler_active_ = false;
};

}  // namespace nilfile
