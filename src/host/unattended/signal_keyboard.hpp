#pragma once
// The keyboard of a run whose standard output is not a terminal. Nothing is
// read from standard input: the answer typed ahead in front of this keyboard
// ends with Enter, so no key from it could ever be taken, and reading it
// would stop a run started in the background of a shell. The stop request
// comes from the signals: Ctrl-C or Ctrl-\ on the terminal the run was
// started from (whose own line discipline turns them into signals, since
// nothing puts it in raw mode), kill, a hang-up, and every other signal that
// would end the process but for a fault of the program's own (a timer, a
// limit, the transcript's reader gone). For its lifetime the program's
// signal handlers are in place, with no terminal to hand back.

#include <chrono>

#include "console/console_host.hpp"

namespace nilfile::host {

class SignalKeyboard final : public KeyboardHost {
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
    // No key can ever come: as at the end of input, that is a stop request,
    // so the line editor never waits for ever.
    bool wait_for_key() override;
    bool stop_requested() override;
    void clear_stop_request() override;
    void forget_stop_key() override;
    void discard_keys() override {}
};

}  // namespace nilfile::host
