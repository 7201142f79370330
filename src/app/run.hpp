#pragma once
// The utility's one sequential run, from the credit screen to the end. Errors
// come back as values and go where the error trap decides; every end of the
// run leaves the steps as RunEnded (through the text files too, during a read)
// and comes back to execute(), which closes the files and hands the display back.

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

// How a run ended, for a caller that tells a script more than exit code 0 (--listing).
enum class RunEnding { last_step, final_error_report, stop_request, refused };

// How a run ended, with its final error report's error or its refusal's message.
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

    // Runs every step; comes back with the files closed and the display handed back.
    void execute();

    const Screen& screen() const { return console_.screen(); }
    const Console& console() const { return console_; }
    const ErrorTrap& errors() const { return errors_; }
    const RunVariables& variables() const { return vars_; }
    const TextFiles& files() const { return files_; }
    // After execute(): how the run ended, and its final error report's error.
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

    // Raises the error: comes back when the armed trap takes it (the caller goes
    // on as the handler); otherwise the error's final report ends the run.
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

// How the run ended, after the start-up refusals (too old a system, too little memory).
RunOutcome run_program(const RunHosts& hosts, SystemHost& system, int width);

}  // namespace nilfile
