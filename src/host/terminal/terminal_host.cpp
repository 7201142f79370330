#include "host/terminal/terminal_host.hpp"

#include <time.h>

#include <array>
#include <cerrno>

#include "host/terminal/cp437.hpp"
#include "host/terminal/escape.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/raw_mode.hpp"
#include "host/terminal/signals.hpp"
#include "host/terminal/terminal_size.hpp"

namespace nilfile::host {

std::unique_ptr<TerminalHost> TerminalHost::open(int in_fd, int out_fd, int err_fd) {
    auto refuse_start = [&](std::string_view message) {
        std::string line(message);
        line += '\n';
        write_fully(err_fd, line);
        return nullptr;
    };
    if (!is_terminal(out_fd)) return refuse_start(not_a_terminal);
    const auto size = terminal_size(out_fd);
    if (!size || size->rows < Screen::rows || size->columns < 40) return refuse_start(too_small);

    const int width = size->columns >= 80 ? 80 : 40;
    std::optional<termios> saved = is_terminal(in_fd) ? current_mode(in_fd) : std::nullopt;
    return std::unique_ptr<TerminalHost>(new TerminalHost(in_fd, out_fd, width, saved));
}

TerminalHost::TerminalHost(int in_fd, int out_fd, int width, std::optional<termios> saved_mode)
    : in_fd_(in_fd), out_fd_(out_fd), saved_mode_(saved_mode), renderer_(width) {
    if (saved_mode_) {
        raw_mode_ = raw_mode_from(*saved_mode_);
        apply_mode(in_fd_, raw_mode_);
    }
    install_signal_handlers(in_fd_, out_fd_, saved_mode_ ? &*saved_mode_ : nullptr,
                            saved_mode_ ? &raw_mode_ : nullptr);
    set_signal_leave_bytes(renderer_.leave(last_cursor_));
    send(renderer_.enter());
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
    timespec pause{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR && !stop_pending()) {
    }
}

bool TerminalHost::wait_for_key() {
    for (;;) {
        follow_signals();
        if (renderer_.repaint_pending() && last_screen_ != nullptr) present(*last_screen_, last_cursor_);
        if (stop_pending()) return false;
        if (!keys_.empty()) return true;
        if (input_ended_) {
            // No key can come any more: the end of input is a stop request.
            request_stop();
            return false;
        }
        int timeout_ms = -1;
        if (const auto left = decoder_.time_to_expiry(Clock::now())) {
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
        }
        switch (wait_readable(in_fd_, timeout_ms)) {
            case WaitOutcome::interrupted:
                break;
            case WaitOutcome::ready:
                read_input();
                [[fallthrough]];
            case WaitOutcome::timed_out:
                decoder_.expire(Clock::now(), keys_);
                break;
        }
    }
}

bool TerminalHost::stop_requested() { return stop_pending(); }

void TerminalHost::clear_stop_request() { clear_stop(); }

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

void TerminalHost::present(const Screen& screen, CursorState cursor) {
    last_screen_ = &screen;
    follow_signals();
    if (!renderer_.frame_due(screen, cursor, tones_)) {
        last_cursor_ = cursor;
        return;
    }
    frame_.clear();
    renderer_.frame(screen, cursor, tones_, frame_);
    tones_ = 0;
    send(frame_);
    last_frame_ = Clock::now();
    // A handler that must hand the terminal back leaves the cursor where this frame has it.
    set_signal_leave_bytes(renderer_.leave(cursor));
    last_cursor_ = cursor;
}

void TerminalHost::progress(const Screen& screen, CursorState cursor) {
    if (Clock::now() - last_frame_ >= kProgressInterval) present(screen, cursor);
}

void TerminalHost::restore(const Screen& screen, CursorState cursor) {
    if (handed_back_) return;
    // After a refusal the screen is left as it is, the message on it.
    hand_back(refused_ ? nullptr : &screen, refused_ ? last_cursor_ : cursor);
}

void TerminalHost::hand_back(const Screen* final_screen, CursorState cursor) {
    frame_.clear();
    if (final_screen != nullptr) {
        follow_signals();
        CursorState hidden = cursor;
        hidden.visible = false;  // the leave sequence shows it
        renderer_.frame(*final_screen, hidden, tones_, frame_);
        tones_ = 0;
    }
    frame_ += renderer_.leave(cursor);
    send(frame_);
    if (saved_mode_) apply_mode(in_fd_, *saved_mode_);
    remove_signal_handlers();
    handed_back_ = true;
}

void TerminalHost::refuse(std::string_view message) {
    std::string out;
    out += escape::screen_colours;
    escape::append_position(out, 1, 1);
    for (char c : message) out += cp437_utf8(static_cast<std::uint8_t>(c));
    send(out);
    refused_ = true;
    const int end = static_cast<int>(message.size()) + 1;
    last_cursor_ = CursorState{1, end > width() ? width() : end, false};
    set_signal_leave_bytes(renderer_.leave(last_cursor_));
}

void TerminalHost::send(std::string_view bytes) { write_fully(out_fd_, bytes); }

}  // namespace nilfile::host
