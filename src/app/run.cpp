#include "app/run.hpp"

#include <memory>
#include <new>

#include "app/locations.hpp"
#include "app/texts.hpp"
#include "errors/final_error_report.hpp"

namespace nilfile {

Run::Run(const RunHosts& hosts, int width)
    : display_(hosts.display),
      console_(width, hosts.keyboard, hosts.display),
      read_progress_(console_),
      files_(hosts.files, read_progress_) {
    hosts.files.watch_waits(read_progress_);
}

void Run::execute() {
    try {
        try {
            steps();
        } catch (const std::bad_alloc&) {
            // Operations that need memory report its lack; this is for one none expected.
            final_error_report(Failure{err::out_of_string_space, loc::unexpected});
        }
    } catch (const RunEnded&) {
        // Its last step, the final error report and the stop request all end here.
    }
    // The rest of end_program, where the resources are owned; tones never wait.
    files_.close_all();
    display_.restore(console_.screen(), console_.cursor(true));
}

void Run::steps() {
    start_program();
    credit_screen();
    credit_pause();
    title_screen();
    must(console_.set_cursor(1, 1, loc::prompt_cursor));
    vars_.listing_name = must(console_.ask_line(text::listing_prompt, loc::listing_prompt));
    console_.print_text(text::opening);
    console_.print_text(vars_.listing_name);
    console_.end_line();
    listing_pass();
    ending_ = RunEnding::last_step;
    console_.end_program();
}

void Run::start_program() {
    vars_ = RunVariables{};
    // Room for the longest line a read delivers, so storing a line never needs memory later.
    vars_.listing_line.reserve(max_line_length);
    errors_ = ErrorTrap{};
    console_.start_program();
}

void Run::credit_screen() {
    console_.clear_screen();
    must(console_.set_cursor(12, 10, loc::credit_line_cursor));
    console_.print_text(text::credit_line);
    console_.end_line();
    must(console_.set_cursor(14, 10, loc::sysop_line_cursor));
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
    must(console_.set_cursor(Screen::bottom_row, 30, loc::title_cursor));
    console_.print_text(text::title);
    console_.end_line();
}

void Run::raise_to_handler(const Failure& failure) {
    if (errors_.raise_error(failure)) return;
    final_error_report(failure);
}

void Run::must(const Status& status) {
    if (status) fail(*status);
}

void Run::fail(const Failure& failure) {
    raise_to_handler(failure);
    // Only the two trapped opens have a handler to go to; should one ever be
    // armed here, the error still ends the run rather than being lost.
    final_error_report(failure);
}

void Run::disarm() {
    if (const Status handled = errors_.disarm_error_trap()) final_error_report(*handled);
}

void Run::final_error_report(const Failure& failure) {
    // Every cell is light grey on black already; the report starts on a row of its own.
    console_.end_line();
    write_final_error_report(failure, [this](std::string_view piece) { console_.write_report_text(piece); });
    errors_.end_handler_state();
    ending_ = RunEnding::final_error_report;
    report_ = failure;
    console_.end_program();
}

RunOutcome run_program(const RunHosts& hosts, SystemHost& system, int width) {
    const auto refused = [&](std::string_view message) {
        hosts.display.refuse(message);
        return RunOutcome{RunEnding::refused, {}, message};
    };
    if (system.dos_major_version() < 2) return refused(text::too_old);
    if (!system.reserve_run_memory()) return refused(text::too_big);
    // The run's screen and buffers are taken here, before its first step.
    std::unique_ptr<Run> run;
    try {
        run = std::make_unique<Run>(hosts, width);
    } catch (const std::bad_alloc&) {
        return refused(text::too_big);
    }
    run->execute();
    return RunOutcome{run->ending(), run->report(), {}};
}

}  // namespace nilfile
