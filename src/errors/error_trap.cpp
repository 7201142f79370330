#include "errors/error_trap.hpp"

#include <exception>

#include "errors/numeric_field.hpp"

namespace nilfile {

void ErrorTrap::reset() {
    error_number_ = 0;
    error_location_ = 0;
    armed_.reset();
    handler_active_ = false;
    pending_numeric_ = 0;
    pending_device_.clear();
}

void ErrorTrap::arm_error_trap(Handler handler) { armed_ = handler; }

void ErrorTrap::disarm_error_trap() {
    // No new error is raised here: the report is that of the error being handled.
    if (handler_active_) final_error_report();
    armed_.reset();
}

void ErrorTrap::resume_at(Location location) {
    if (!handler_active_) {
        // Ends the run whatever the trap state: the armed handler is not entered.
        error_number_ = err::resume_without_error;
        error_location_ = location;
        final_error_report();
    }
    handler_active_ = false;
    error_number_ = 0;
}

void ErrorTrap::raise_error(ErrorNumber number, Location location) {
    if (pending_numeric_ != 0) {
        number = pending_numeric_;
        pending_numeric_ = 0;
    }
    error_number_ = number;
    error_location_ = location;
    if (handler_active_ || !armed_) final_error_report();
    handler_active_ = true;
    throw HandlerEntered{*armed_};
}

void ErrorTrap::check_numeric_error(Location location) {
    if (pending_numeric_ != 0) raise_error(pending_numeric_, location);
}

void ErrorTrap::end_of_code_guard(Location location) {
    if (handler_active_) raise_error(err::no_resume, location);
}

void ErrorTrap::record_numeric_fault(NumericFault fault) {
    switch (fault) {
        case NumericFault::overflow:
        case NumericFault::invalid_store: pending_numeric_ = err::overflow; break;
        case NumericFault::division_by_zero:
        case NumericFault::invalid_division: pending_numeric_ = err::division_by_zero; break;
        case NumericFault::invalid_other: pending_numeric_ = err::argument_out_of_range; break;
    }
}

void ErrorTrap::final_error_report() {
    // The console writes every cell light grey on black already; the line end
    // starts the report on a row of its own.
    console_.end_line();
    console_.write_report_text("Error");
    console_.write_report_text(numeric_field(error_number_));
    console_.write_report_text(" at pgm-ctr:");
    console_.write_report_text(numeric_field(error_location_));
    handler_active_ = false;
    console_.end_program();
    std::terminate();  // end_program does not come back; the compiler cannot see that through the interface
}

}  // namespace nilfile
