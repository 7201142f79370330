#pragma once
// The error state of the run: the trap, the handler state, the last error's
// number and location, and the pending numeric and device errors.
//
// Control flow: a raised error never returns to the failing statement. With
// a trap armed (and no handler active) raise_error throws HandlerEntered,
// which the utility catches where it armed the trap: that catch block is the
// handler. Every other raise writes the final error report and ends the run
// through end_program, which does not return either.

#include <optional>
#include <string_view>

#include "errors/error_numbers.hpp"
#include "errors/os_call.hpp"

namespace nilfile {

// The places in the utility's code that a trap can send an error to.
enum class Handler { listing_open, create };

// Thrown by raise_error when control passes to the armed handler.
struct HandlerEntered {
    Handler handler;
};

// What the final error report writes through; the console provides it.
class ReportConsole {
public:
    virtual ~ReportConsole() = default;
    // Characters written at the output position with no fit check and no stop request.
    virtual void write_report_text(std::string_view text) = 0;
    virtual void end_line() = 0;
    [[noreturn]] virtual void end_program() = 0;
};

enum class NumericFault { overflow, division_by_zero, invalid_store, invalid_division, invalid_other };

class ErrorTrap {
public:
    explicit ErrorTrap(ReportConsole& console) : console_(console) {}

    // Start values: trap disarmed, handler state off, no error, nothing pending.
    void reset();

    void arm_error_trap(Handler handler);
    // Outside the handler state: disarms. In it: ends the run with the final
    // error report of the error being handled.
    void disarm_error_trap();
    // Ends the handler state; the caller continues at the label, which in this
    // program's code is the statement after the call. Outside the handler
    // state: error 20, which always ends the run.
    void resume_at(Location location);
    [[noreturn]] void raise_error(ErrorNumber number, Location location);
    // Raises the pending numeric error, if there is one.
    void check_numeric_error(Location location);
    // After the last statement: error 19 in the handler state, otherwise nothing.
    void end_of_code_guard(Location location);
    // The numeric unit's fault hook: records, raises nothing.
    void record_numeric_fault(NumericFault fault);

    ErrorNumber error_number() const { return error_number_; }
    Location error_location() const { return error_location_; }
    bool handler_active() const { return handler_active_; }
    std::optional<Handler> armed_handler() const { return armed_; }
    ErrorNumber pending_numeric_error() const { return pending_numeric_; }
    PendingDeviceError& pending_device_error() { return pending_device_; }

private:
    [[noreturn]] void final_error_report();

    ReportConsole& console_;
    ErrorNumber error_number_ = 0;
    Location error_location_ = 0;
    std::optional<Handler> armed_;
    bool handler_active_ = false;
    ErrorNumber pending_numeric_ = 0;
    PendingDeviceError pending_device_;
};

}  // namespace nilfile
