#include "host/unattended/transcript.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/terminal/cp437.hpp"

namespace nilfile::host {
namespace {

bool shows_blank(std::uint8_t code) { return cp437_utf8(code) == cp437_utf8(' '); }

// The row's last column whose glyph is not a blank; 0 for a blank row.
int last_drawn_column(const Screen& screen, int row) {
    int last = screen.width();
    while (last > 0 && shows_blank(screen.cell(row, last).code)) --last;
    return last;
}

}  // namespace

Transcript::Transcript(int fd) : fd_(fd) { pending_.reserve(room); }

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
    if (write_error_ != 0) return;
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
    if (write_error_ != 0) return;
    for (const char code : codes) {
        if (pending_.size() + row_room > room) write_out();
        pending_ += cp437_utf8(static_cast<std::uint8_t>(code));
    }
    pending_ += '\n';
}

void Transcript::write_out() {
    if (pending_.empty()) return;
    std::string_view bytes = pending_;
    while (!bytes.empty() && write_error_ == 0) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            // A stop signal does not cut a row short: the write goes on. The
            // second one, which ends the program at once, is the way out of
            // an output that takes nothing.
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever started the program:
            // wait for room as a blocking one would.
            pollfd out{fd_, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else {
            write_error_ = written < 0 ? errno : EIO;
        }
    }
    pending_.clear();
    last_write_ = Clock::now();
}

}  // namespace nilfile::host
