#pragma once
// The error state of the run: the trap, the handler state, and the number and
// location of the latest error.
//
// The state only decides; it never transfers control. A raise tells its
// caller whether control goes to the armed handler or the run ends with the
// final error report; a disarm or a resume that must end the run hands back
// the error whose final report ends it. The run carries out the decision.

#include <optional>

#include "errors/failure.hpp"

namespace nilfile {

// The places in the utility's code that a trap can send an error to.
enum class Handler { listing_open, create };

class ErrorTrap {
public:
    void arm_error_trap(Handler handler);
    // Outside the handler state the trap is disarmed and nothing comes back.
    // In it the run ends: the error being handled comes back for its final
    // error report, and no new error is raised.
    [[nodiscard]] Status disarm_error_trap();
    // In the handler state: the state ends and error_number becomes 0; the
    // caller continues at the label, which in this program's code is the
    // statement after the call. Outside it: error 20, which ends the run
    // whatever the trap state, comes back.
    [[nodiscard]] Status resume_at(Location location);
    // Records the error. Control goes to the armed handler, which comes back,
    // when a trap is armed and no handler is active; otherwise nothing comes
    // back and the run ends with the final error report of this error.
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
