// For one file entry: probe the name; report an existing file as skipped,
// otherwise create an empty placeholder file through the create handler.

#include "app/locations.hpp"
#include "app/run.hpp"
#include "app/texts.hpp"

namespace nilfile {

void Run::placeholder_creation() {
    errors_.arm_error_trap(Handler::create);
    bool exists = true;
    try {
        files_.open_file("I", placeholder_file, vars_.entry_name, record_length, loc::probe,
                         NameUse::placeholder);
    } catch (const HandlerEntered&) {
        exists = false;  // whatever the probe's error, the create handler takes over
    }
    if (exists) {
        errors_.disarm_error_trap();
        console_.print_text(text::skipped);
    } else {
        // The create handler. The create is exclusive: a name that exists
        // although the probe could not read it is refused, never emptied.
        console_.print_text(text::creating);
        files_.open_file("O", placeholder_file, vars_.entry_name, record_length,
                         loc::create_placeholder, NameUse::placeholder);
        errors_.resume_at(loc::resume_after_create);
        errors_.disarm_error_trap();
    }
    console_.print_text(vars_.entry_name);
    console_.end_line();
    files_.close_file(placeholder_file, loc::close_entry);
}

}  // namespace nilfile
