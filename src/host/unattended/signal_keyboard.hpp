#pragma once
// The keyboard of a run whose output is not a terminal: it reads nothing (the
// answer is typed ahead, and a read would stop a run in the shell's
// background); its stop requests come from the program's signal handlers.

#include <chrono>

#include "console/console_host.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

class SignalKeyboard final : public SignalStopKeyboard {
public:
    // A second stop signal ends the program at once with forced_end_status.
    explicit SignalKeyboard(int forced_end_status);
    // Puts back the signal handlers found at the start.
    ~SignalKeyboard() override;
    SignalKeyboard(const SignalKeyboard&) = delete;
    SignalKeyboard& operator=(const SignalKeyboard&) = delete;

    bool key_waiting() override { return false; }
    Key take_key() override { return Key{}; }
    void let_time_pass(std::chrono::microseconds duration) override;
    // False: no key can ever come, which like the end of input is a stop request.
    bool wait_for_key() override;
    void discard_keys() override {}
};

}  // namespace nilfile::host
