#pragma once
// The utility's one sequential run: credit screen, credit pause, title screen
// and listing prompt, opening line, the listing pass, the end. One Run owns
// the console, the error state, the text files and the run's variables; it
// takes its hosts as interfaces.
//
// Control flow. Services hand back the errors they raise as values, and the
// run carries out what the error trap decides: at the two trapped opens a
// failure is a plain branch into the handler; anywhere else it ends the run
// with the final error report. Every end of the run, whichever service
// notices it, leaves the steps through end_program and comes back to
// execute(), which closes the files and hands the display back. The way
// back is the exception RunEnded; a stop request acted on during a read of
// the listing carries it through the text files (see read_progress.hpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "app/system_host.hpp"
#include "console/console.hpp"
#include "console/console_host.hpp"
#include "errors/error_trap.hpp"
#include "files/file_host.hpp"
#include "files/read_progress.hpp"
#include "files/text_files.hpp"

namespace nilfile {

struct RunHosts {
    KeyboardHost& keyboard;
    DisplayHost& display;
    FileHost& files;
};

struct RunVariables {
    std::int16_t dot_column = 0;  // the credit pause's counter first
    std::string listing_name;
    std::string listing_line;
    std::string entry_name;
};

inline constexpr std::int16_t credit_pause_polls = 10000;
inline constexpr std::int16_t listing_file = 1;
inline constexpr std::int16_t placeholder_file = 2;
inline constexpr std::int16_t record_length = 128;

// The console's side of a read of the listing that takes long or waits, and
// of a file call that waits for the file system.
class ConsoleReadProgress final : public ReadProgress, public FileWaits {
public:
    explicit ConsoleReadProgress(Console& console) : console_(console) {}
    void between_blocks() override { console_.show_progress(); }
    void before_wait() override { console_.show_now(); }
    void act_on_stop_request_if_pending() override { console_.act_on_stop_request_if_pending(); }
    void show_screen() override { console_.show_now(); }
    bool stop_requested() override { return console_.stop_request_pending(); }

private:
    Console& console_;
};

// How a run ended. The exit code is 0 whichever way, as on the PC; a caller
// that tells a script more (a run started with --listing) reads this.
enum class RunEnding { last_step, final_error_report, stop_request, refused };

// How a run ended, with its last words where they were a final error report
// (the error) or a start-up refusal (its message).
struct RunOutcome {
    RunEnding ending = RunEnding::stop_request;
    Failure report{};
    std::string_view refusal;
};

class Run final {
public:
    Run(const RunHosts& hosts, int width);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs every step; comes back once the run has ended, its files closed
    // and the display handed back.
    void execute();

    const Screen& screen() const { return console_.screen(); }
    const Console& console() const { return console_; }
    const ErrorTrap& errors() const { return errors_; }
    const RunVariables& variables() const { return vars_; }
    const TextFiles& files() const { return files_; }
    // Once execute() has come back: which way the run ended, and the error
    // of its final error report when it ended with one.
    RunEnding ending() const { return ending_; }
    const Failure& report() const { return report_; }

private:
    void steps();
    void start_program();
    void credit_screen();
    void credit_pause();
    void title_screen();
    void listing_pass();
    void listing_open_failure_report();
    void farewell();
    void listing_scanner();
    void header_skip();
    void entry_scan();
    void look_ahead();
    void placeholder_creation();
    void create_handler();

    // What the run does with an error a service handed back: the error is
    // raised. When the armed trap takes it, the call comes back and the
    // caller goes on as that handler; otherwise the error's final report
    // ends the run and the call does not come back.
    void raise_to_handler(const Failure& failure);
    // Outside the two trapped opens no handler waits: an error ends the run.
    void must(const Status& status);
    template <class T>
    T must(Result<T> result);
    [[noreturn]] void fail(const Failure& failure);
    // Disarming in the handler state ends the run with the handled error's report.
    void disarm();
    [[noreturn]] void final_error_report(const Failure& failure);

    DisplayHost& display_;
    Console console_;
    ConsoleReadProgress read_progress_;
    ErrorTrap errors_;
    TextFiles files_;
    RunVariables vars_;
    // The console ends the run of its own accord only on a stop request; the
    // run's last step and the final error report say so before they end it.
    RunEnding ending_ = RunEnding::stop_request;
    Failure report_{};
    // Telling the file host the names of entries to come: until the line that
    // ends the scan has been seen ahead; how many told are still to be probed.
    bool looking_ahead_ = true;
    std::size_t names_ahead_ = 0;
};

template <class T>
T Run::must(Result<T> result) {
    if (result.failed()) fail(result.failure());
    return std::move(result.value());
}

// Start-up: the refusals of a too-old operating system or too little memory,
// then the run. Gives how it ended; the exit code is 0 in every case.
RunOutcome run_program(const RunHosts& hosts, SystemHost& system, int width);

}  // namespace nilfile
