#pragma once
// The utility's one sequential run: credit screen, credit pause, title screen
// and listing prompt, opening line, the listing pass, the end. One Run owns
// the console, the error state, the device-error capture, the text files and
// the run's variables; it takes its hosts as interfaces.

#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "console/console_host.hpp"
#include "errors/device_errors.hpp"
#include "errors/error_trap.hpp"
#include "files/file_host.hpp"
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

class Run final : private RunResources {
public:
    Run(const RunHosts& hosts, int width);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs every step; returns once the run has ended through end_program.
    void execute();

    const Screen& screen() const { return console_.screen(); }
    const Console& console() const { return console_; }
    const ErrorTrap& errors() const { return errors_; }
    const RunVariables& variables() const { return vars_; }
    const TextFiles& files() const { return files_; }

private:
    void start_program();
    void steps();
    void credit_screen();
    void credit_pause();
    void title_screen();
    void listing_pass();
    void listing_open_failure_report();
    void farewell_and_disarm();
    void listing_scanner();
    void placeholder_creation();

    void close_all_files() override { files_.close_all(); }
    void remove_hooks() override { file_host_.set_device_error_hook(nullptr); }

    FileHost& file_host_;
    Console console_;
    ErrorTrap errors_;
    DeviceErrors device_errors_;
    TextFiles files_;
    RunVariables vars_;
};

// Start-up: the refusals of a too-old operating system or too little memory,
// then the run. Returns the exit code, which is always 0.
int run_program(const RunHosts& hosts, SystemHost& system, int width);

}  // namespace nilfile
