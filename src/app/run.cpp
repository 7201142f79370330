#include "app/run.hpp"

#include "app/locations.hpp"
#include "app/texts.hpp"

namespace nilfile {

Run::Run(const RunHosts& hosts, int width)
    : file_host_(hosts.files),
      console_(width, hosts.keyboard, hosts.display, errors_, *this),
      errors_(console_),
      device_errors_(errors_.pending_device_error()),
      files_(hosts.files, errors_) {}

void Run::execute() {
    // The device-error hook is in place before the first step; end_program
    // takes it out again on every way the run ends.
    file_host_.set_device_error_hook(&device_errors_);
    try {
        steps();
        // The last step ends the run, so the guard is only a safety net.
        errors_.end_of_code_guard(loc::end_of_code);
        console_.end_program();
    } catch (const ProgramEnded&) {
    }
}

void Run::start_program() {
    vars_ = RunVariables{};
    errors_.reset();
    device_errors_.reset();
    console_.start_program();
}

void Run::steps() {
    start_program();
    credit_screen();
    credit_pause();
    title_screen();
    console_.set_cursor(1, 1, loc::prompt_cursor);
    vars_.listing_name = console_.ask_line(text::listing_prompt);
    console_.print_text(text::opening);
    console_.print_text(vars_.listing_name);
    console_.end_line();
    listing_pass();
    console_.end_program();
}

void Run::credit_screen() {
    console_.clear_screen();
    console_.set_cursor(12, 10, loc::credit_line_cursor);
    console_.print_text(text::credit_line);
    console_.end_line();
    console_.set_cursor(14, 10, loc::sysop_line_cursor);
    console_.print_text(text::sysop_line);
    console_.end_line();
}

void Run::credit_pause() {
    // Counted polls with no clock: the pause lasts as long as the polls take.
    std::int16_t& pause_counter = vars_.dot_column;
    pause_counter = 0;
    while (pause_counter < credit_pause_polls) {
        if (!console_.poll_key().empty()) pause_counter = credit_pause_polls;
        ++pause_counter;
    }
}

void Run::title_screen() {
    console_.clear_screen();
    console_.set_cursor(Screen::bottom_row, 30, loc::title_cursor);
    console_.print_text(text::title);
    console_.end_line();
}

int run_program(const RunHosts& hosts, SystemHost& system, int width) {
    if (system.dos_major_version() < 2) {
        hosts.display.refuse("Requires DOS #2.XX/3.XX");
        return 0;
    }
    if (!system.reserve_run_memory()) {
        hosts.display.refuse("Program too big to fit in memory");
        return 0;
    }
    Run run(hosts, width);
    run.execute();
    return 0;
}

}  // namespace nilfile
