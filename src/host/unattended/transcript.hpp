#pragma once
// A display that draws nothing: the window's rows from the prompt on written
// as text (code page 437 glyphs as UTF-8), for a run whose output is a file, a
// pipe or a terminal that cannot place the cursor. The console shows it each
// row before the row leaves (a scroll or a clear), so none is missed however many leave between frames and
// nothing is kept but text waiting to be written. A file, which poll cannot wait on, is written by the writer
// thread, so a stop reaches a wait on a stuck share.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/unattended/transcript_writer.hpp"

namespace nilfile::host {

class Transcript final : public DisplayHost {
public:
    // Writes to fd, not owned; takes here the room for the text waiting to be written.
    explicit Transcript(int fd);

    void present(const Screen& screen, CursorState cursor) override;
    void progress(const Screen& screen, CursorState cursor) override;
    void tone() override {}
    void before_scroll(const Screen& screen) override;
    void before_clear(const Screen& screen) override;
    void restore(const Screen& screen, CursorState cursor) override;
    // The refusal is the one row of the screen: written at once.
    void refuse(std::string_view message) override;

    // The errno of the first write that failed (no room, an output error); 0: none.
    int write_error() const { return write_error_; }
    // True when rows did not reach the reader: stopped while it took nothing, or gone.
    bool cut_off_by_stop() const { return cut_short_ || reader_gone_; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration write_interval = std::chrono::milliseconds(50);
    // The longest row: every cell a three-byte glyph, then the line feed.
    static constexpr std::size_t row_room = 80 * 3 + 1;
    static constexpr std::size_t room = std::size_t{64} * 1024;

    // The transcript begins once a frame finds the title on the bottom row: the
    // credit screen and the title (which scrolls out a blank row) are no part of it.
    void notice_title(const Screen& screen);
    void add_row(const Screen& screen, int row);
    // Rows 1 to the last one of the window that holds anything.
    void add_rows_in_use(const Screen& screen);
    void add_text(std::string_view codes);
    void write_out();
    void write_pending();
    void note(const WriteResult& result);
    // After a failure or a cut nothing more is written: a holed transcript would look whole.
    bool ended() const { return write_error_ != 0 || cut_off_by_stop(); }

    int fd_;
    TranscriptWriter writer_;
    bool begun_ = false;
    int write_error_ = 0;
    bool cut_short_ = false;
    bool reader_gone_ = false;
    std::string pending_;
    Clock::time_point last_write_{};
};

}  // namespace nilfile::host
