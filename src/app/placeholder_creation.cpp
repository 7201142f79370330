// For one file entry: probe the name; report an existing file as skipped,
// otherwise create an empty placeholder file through the create handler.

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

void Run::placeholder_creation() {
    errors_.arm_error_trap(Handler::create);
    if (const Status failed = files_.open_file("I", placeholder_file, vars_.entry_name, record_length,
                                               loc::probe, InputOpen::existence_probe)) {
        // Whatever the probe's error, the create handler takes over.
        raise_to_handler(*failed);
        create_handler();
    } else {
        disarm();
        console_.print_text(text::skipped);
    }
    console_.print_text(vars_.entry_name);
    console_.end_line();
    must(files_.close_file(placeholder_file, loc::close_entry));
}

void Run::create_handler() {
    console_.print_text(text::creating);
    // In the handler state any error ends the run at once. The create is
    // exclusive: a name that exists although the probe could not read it is
    // refused, never emptied.
    must(files_.open_file("O", placeholder_file, vars_.entry_name, record_length, loc::create_placeholder));
    must(errors_.resume_at(loc::resume_after_create));
    disarm();
}

}  // namespace nilfile
