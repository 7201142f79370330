/*
 * Ties the signal handlers to the object's lifetime, ends pauses early on a stop, and answers a
 * wait for a key by requesting one.
 */
#include "host/unattended/signal_keyboard.hpp"

#include "host/system/waits.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

SignalKeyboard::SignalKeyboard(int forced_end_status) {
    // Only run is filled in below, as this keyboard holds no terminal for the handlers.
    HandlerTerminal none;
    none.run = RunSignals{forced_end_status, true};
    install_signal_handlers(none);
}

SignalKeyboard::~SignalKeyboard() { remove_signal_handlers(); }

void SignalKeyboard::let_time_pass(std::chrono::microseconds duration) {
    // A stop request ends the pause at once.
    sleep_until(std::chrono::steady_clock::now() + duration, &stop_pending);
}

bool SignalKeyboard::wait_for_key() {
    request_stop();
    return false;
}

}  // namespace nilfile::host
