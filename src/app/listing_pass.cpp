// The stretch of the run in which the listing file is open: the open under
// the error trap, the scanner, the farewell and the closing of both numbers.

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

void Run::listing_pass() {
    errors_.arm_error_trap(Handler::listing_open);
    try {
        files_.open_file("I", listing_file, vars_.listing_name, record_length, loc::open_listing);
    } catch (const HandlerEntered&) {
        // The listing-open handler: it reports the failure and joins the pass
        // at the farewell, still in the handler state, so the disarm there
        // ends the run with the final error report of the failed open.
        listing_open_failure_report();
        farewell_and_disarm();
    }
    errors_.disarm_error_trap();
    listing_scanner();
    farewell_and_disarm();
    files_.close_file(listing_file, loc::close_listing);
    files_.close_file(placeholder_file, loc::close_placeholder);
}

void Run::farewell_and_disarm() {
    console_.print_text(text::farewell);
    console_.end_line();
    errors_.disarm_error_trap();
}

}  // namespace nilfile
