#include "host/terminal/terminal_host.hpp"

#include <sys/ioctl.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "host/system/waits.hpp"
#include "host/terminal/cp437.hpp"
#include "host/terminal/escape.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {
namespace {

// The monotonic clock at the kernel's tick: enough to tell 50 ms, and cheaper after every line.
std::chrono::steady_clock::time_point coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

TerminalEnvironment terminal_environment() {
    const char* no_color = std::getenv("NO_COLOR");
    return TerminalEnvironment{std::getenv("TERM"), no_color != nullptr && *no_color != '\0'};
}

bool places_cursor(const char* term) {
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::unique_ptr<TerminalHost> TerminalHost::open(int in_fd, int out_fd, int err_fd, const RunSignals& signals,
                                                 const TerminalEnvironment& environment) {
    auto refuse_start = [&](std::string_view message) {
        std::string line(message);
        line += '\n';
        write_bounded(err_fd, line);
        return nullptr;
    };
    if (!is_terminal(out_fd)) return refuse_start(not_a_terminal);
    if (!places_cursor(environment.term)) {
        const std::string term = environment.term != nullptr ? environment.term : "unset";
        return refuse_start("nilfile: this terminal (TERM=" + term +
                            ") cannot show the screen; try --listing");
    }
    // The size as the driver reports it: the kernel is asked, not the terminal.
    winsize size{};
    if (::ioctl(out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row < Screen::rows || size.ws_col < 40)
        return refuse_start(too_small);

    const int width = size.ws_col >= 80 ? 80 : 40;
    std::optional<termios> saved = is_terminal(in_fd) ? current_mode(in_fd) : std::nullopt;
    const std::string_view colours = environment.own_colours ? escape::reset_colours : escape::screen_colours;
    return std::unique_ptr<TerminalHost>(new TerminalHost(in_fd, out_fd, width, saved, signals, colours));
}

TerminalHost::TerminalHost(int in_fd, int out_fd, int width, std::optional<termios> saved_mode,
                           const RunSignals& signals, std::string_view colours)
    : in_fd_(in_fd), saved_mode_(saved_mode), output_(out_fd), renderer_(width, colours) {
    // Before the terminal is changed: a lack of memory here leaves it untouched.
    frame_.reserve(frame_room);
    if (saved_mode_) raw_mode_ = raw_mode_from(*saved_mode_);
    // The handlers first: once the mode changes, a signal must find someone to change it back.
    HandlerTerminal terminal;
    terminal.in_fd = in_fd_;
    terminal.out_fd = output_.fd();
    terminal.saved_mode = saved_mode_ ? &*saved_mode_ : nullptr;
    terminal.raw_mode = saved_mode_ ? &raw_mode_ : nullptr;
    terminal.width = width;
    terminal.colours = colours;
    terminal.run = signals;
    install_signal_handlers(terminal);
    if (saved_mode_) apply_mode(in_fd_, raw_mode_);
    if (output_.write_frame(renderer_.enter()) != WriteOutcome::complete) renderer_.frame_lost();
}

TerminalHost::~TerminalHost() {
    if (!handed_back_) hand_back(nullptr, last_cursor_);
}

// ---- keyboard ----

void TerminalHost::read_input() {
    std::array<std::uint8_t, 4096> buffer;
    const ReadOutcome got = read_available(in_fd_, buffer);
    if (got.count > 0) decoder_.feed(std::span(buffer.data(), got.count), Clock::now(), keys_);
    if (got.ended) input_ended_ = true;
}

bool TerminalHost::key_waiting() {
    if (keys_.empty() && !input_ended_) read_input();
    if (keys_.empty() && decoder_.pending()) decoder_.expire(Clock::now(), keys_);
    return !keys_.empty();
}

Key TerminalHost::take_key() {
    if (keys_.empty()) return Key{};
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
}

void TerminalHost::let_time_pass(std::chrono::microseconds duration) {
    // The deadline moves on by the duration, not from now, so timer slack and
    // work between polls do not add up; one far behind (a suspend) starts afresh.
    const Clock::time_point now = Clock::now();
    if (!pace_deadline_ || *pace_deadline_ + pace_slack < now) pace_deadline_ = now;
    *pace_deadline_ += duration;
    // A stop request ends the pause at once.
    sleep_until(*pace_deadline_, &stop_pending);
}

bool TerminalHost::wait_for_key() {
    for (;;) {
        follow_signals();
        if (renderer_.repaint_pending() && last_screen_ != nullptr) present(*last_screen_, last_cursor_);
        if (const std::optional<bool> over = wait_is_over()) return *over;
        wait_for_input();
    }
}

std::optional<bool> TerminalHost::wait_is_over() {
    if (stop_pending()) return false;
    if (!keys_.empty()) return true;
    if (!input_ended_) return std::nullopt;
    // No key can come any more: the end of input is a stop request.
    request_stop();
    return false;
}

void TerminalHost::wait_for_input() {
    int timeout_ms = -1;
    if (const auto left = decoder_.time_to_expiry(Clock::now())) {
        timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
    }
    // A frame the terminal did not take is drawn again as soon as it has room.
    const int room_fd = waiting_for_room() && last_screen_ != nullptr ? output_.fd() : -1;
    // Whatever a signal noted is acted on before the program sleeps again.
    switch (wait_readable(in_fd_, timeout_ms, room_fd, &signal_noted)) {
        case WaitOutcome::interrupted:
        case WaitOutcome::writable: break;
        case WaitOutcome::ready: read_input(); [[fallthrough]];
        case WaitOutcome::timed_out: decoder_.expire(Clock::now(), keys_); break;
    }
}

void TerminalHost::discard_keys() {
    keys_.clear();
    decoder_.reset();
    if (saved_mode_) flush_input(in_fd_);
}

// ---- display ----

void TerminalHost::follow_signals() {
    if (take_continued()) {
        // The shell had the terminal in between: its mode and its screen are back.
        if (saved_mode_) apply_mode(in_fd_, raw_mode_);
        renderer_.invalidate();
    }
    if (take_resize()) renderer_.invalidate();
}

void TerminalHost::publish(const Screen* screen, CursorState cursor) {
    publish_screen(screen, cursor);
    last_cursor_ = cursor;
}

void TerminalHost::present(const Screen& screen, CursorState cursor) {
    last_screen_ = &screen;
    publish(&screen, cursor);
    follow_signals();
    if (!renderer_.frame_due(screen, cursor, tones_)) return;
    // No new frame before the lost one finds room: the program goes on instead of waiting.
    if (waiting_for_room() && !output_.writable()) {
        last_frame_ = Clock::now();
        return;
    }
    frame_.clear();
    try {
        renderer_.frame(screen, cursor, tones_, frame_);
    } catch (const std::bad_alloc&) {
        // The frame did not fit its room after all: the next one redraws everything.
        renderer_.frame_lost();
        return;
    }
    tones_ = 0;
    send_frame();
}

void TerminalHost::progress(const Screen& screen, CursorState cursor) {
    publish(&screen, cursor);
    if (coarse_now() - last_frame_ >= progress_interval) present(screen, cursor);
}

void TerminalHost::send_frame() {
    const WriteOutcome sent = output_.write_frame(frame_);
    last_frame_ = Clock::now();
    if (sent == WriteOutcome::complete) return;
    renderer_.frame_lost();
    if (sent == WriteOutcome::broken) output_broken_ = true;
}

void TerminalHost::restore(const Screen& screen, CursorState cursor) {
    if (handed_back_) return;
    // After a refusal the screen is left as it is, the message on it.
    hand_back(refused_ ? nullptr : &screen, refused_ ? last_cursor_ : cursor);
}

void TerminalHost::hand_back(const Screen* final_screen, CursorState cursor) {
    // A signal from here on shows what this hand-back is about to show.
    publish(final_screen, cursor);
    // A terminal still without room for the last lost frame gets the reset alone.
    const bool stalled = waiting_for_room() && !output_.writable();
    WriteOutcome sent = WriteOutcome::cut_short;
    if (!stalled) {
        frame_.clear();
        try {
            if (final_screen != nullptr) {
                follow_signals();
                CursorState hidden = cursor;
                hidden.visible = false;  // the leave sequence shows it
                renderer_.frame(*final_screen, hidden, tones_, frame_);
                tones_ = 0;
            }
            std::array<char, leave_max> room;
            FixedText leave(room);
            append_leave(leave, cursor, width());
            frame_ += leave.view();
            sent = output_.write_last(frame_);
        } catch (const std::bad_alloc&) {
            // Left to the reset alone, below.
        }
    }
    if (sent == WriteOutcome::cut_short) {
        // The terminal stopped reading: the reset alone, should it find room.
        std::array<char, leave_max + 16> room;
        FixedText reset(room);
        append_cut_off_end(reset, false);
        append_leave(reset, cursor, width());
        output_.write_last(reset.view());
    }
    if (saved_mode_) apply_mode(in_fd_, *saved_mode_);
    remove_signal_handlers();
    output_.close();
    handed_back_ = true;
}

void TerminalHost::refuse(std::string_view message) {
    // A refusal may be for want of memory, so its bytes need none.
    std::array<char, 512> room;
    FixedText out(room);
    out.append(renderer_.colours());
    escape::append_position(out, 1, 1);
    for (char c : message) out.append(cp437_utf8(static_cast<std::uint8_t>(c)));
    output_.write_frame(out.view());
    refused_ = true;
    const int end = static_cast<int>(message.size()) + 1;
    // The screen stays as the message left it, the cursor after the message.
    publish(nullptr, CursorState{1, end > width() ? width() : end, false});
}

}  // namespace nilfile::host
