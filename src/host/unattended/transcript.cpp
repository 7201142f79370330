#include "host/unattended/transcript.hpp"

#include <cerrno>
#include <cstdint>

#include "host/terminal/cp437.hpp"
#include "host/terminal/escape.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

Transcript::Transcript(int fd) : fd_(fd), writer_(fd) { pending_.reserve(room); }

void Transcript::notice_title(const Screen& screen) {
    if (!begun_) begun_ = last_drawn_column(screen, Screen::bottom_row) > 0;
}

void Transcript::present(const Screen& screen, CursorState) {
    notice_title(screen);
    write_out();
}

void Transcript::progress(const Screen&, CursorState) {
    if (!pending_.empty() && Clock::now() - last_write_ >= write_interval) write_out();
}

void Transcript::before_scroll(const Screen& screen) {
    if (begun_) add_row(screen, 1);
}

void Transcript::before_clear(const Screen& screen) {
    if (begun_) add_rows_in_use(screen);
}

void Transcript::restore(const Screen& screen, CursorState) {
    notice_title(screen);
    if (begun_) add_rows_in_use(screen);
    write_out();
}

void Transcript::refuse(std::string_view message) {
    add_text(message);
    write_out();
}

void Transcript::add_row(const Screen& screen, int row) {
    if (ended()) return;
    if (pending_.size() + row_room > room) write_out();
    const int last = last_drawn_column(screen, row);
    for (int column = 1; column <= last; ++column) pending_ += cp437_utf8(screen.cell(row, column).code);
    pending_ += '\n';
}

void Transcript::add_rows_in_use(const Screen& screen) {
    int last = Screen::window_rows;
    while (last > 0 && last_drawn_column(screen, last) == 0) --last;
    for (int row = 1; row <= last; ++row) add_row(screen, row);
}

void Transcript::add_text(std::string_view codes) {
    if (ended()) return;
    for (const char code : codes) {
        if (pending_.size() + row_room > room) write_out();
        pending_ += cp437_utf8(static_cast<std::uint8_t>(code));
    }
    pending_ += '\n';
}

void Transcript::write_out() {
    if (pending_.empty()) return;
    if (!ended()) write_pending();
    pending_.clear();
    last_write_ = Clock::now();
}

void Transcript::write_pending() {
    if (writer_.started()) {
        note(writer_.write(pending_));
        return;
    }
    std::string_view rest = pending_;
    if (!stop_pending()) {
        // A reader that is slow loses no row, and a signal that asks for no
        // stop (a resize, a resume) cuts none short: the write goes on.
        const WriteResult result = write_patiently(fd_, rest, WritePatience{waits_for_ever, &stop_pending});
        if (result.outcome != WriteOutcome::cut_short) {
            note(result);
            return;
        }
        rest.remove_prefix(result.written);
    }
    // With a stop pending, a reader that stopped reading holds the end of the
    // run only as long as a terminal's frames would (a second signal: sooner).
    note(write_patiently(fd_, rest, WritePatience{stalled_output_ms, nullptr}));
}

void Transcript::note(const WriteResult& result) {
    switch (result.outcome) {
        case WriteOutcome::complete: return;
        case WriteOutcome::cut_short: cut_short_ = true; return;
        case WriteOutcome::broken: break;
    }
    if (result.error != EPIPE) {
        write_error_ = result.error;
        return;
    }
    // The reader has gone (`nilfile -l X | head -1`): a stop request, even
    // where the program was started with SIGPIPE ignored.
    reader_gone_ = true;
    request_stop();
}

}  // namespace nilfile::host
