// The stretch of the run in which the listing file is open: the open under
// the error trap, the scanner, the farewell and the closing of both numbers.

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

void Run::listing_pass() {
    errors_.arm_error_trap(Handler::listing_open);
    if (const Status failed =
            files_.open_file("I", listing_file, vars_.listing_name, record_length, loc::open_listing)) {
        raise_to_handler(*failed);
        // The listing-open handler: it reports the failure and joins the pass
        // at the farewell, still in the handler state.
        listing_open_failure_report();
        farewell();
        // The pass's disarm, reached in the handler state: it hands back the
        // error being handled, and that error's final report ends the run.
        final_error_report(errors_.disarm_error_trap().value());
    }
    disarm();
    listing_scanner();
    farewell();
    disarm();
    must(files_.close_file(listing_file, loc::close_listing));
    must(files_.close_file(placeholder_file, loc::close_placeholder));
}

void Run::farewell() {
    console_.print_text(text::farewell);
    console_.end_line();
}

}  // namespace nilfile
