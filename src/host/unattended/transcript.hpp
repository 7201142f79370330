#pragma once
// A display that draws nothing: the rows of the scroll window are written as
// text, for a run whose standard output is a file or a pipe (a log, cron's
// mail). Each row is its code page 437 glyphs as UTF-8, as a terminal would
// show them (so no byte of a listing ever reaches the output as a control
// byte), without trailing blanks, and a line feed.
//
// Which rows, and when: every row of the window from the prompt row on,
// once, as it leaves the screen, and at the end the rows still on it. By the
// console's rules a row leaves in two ways only: a scroll moves the top row
// out, and a clear takes every row. The console shows this display each row
// before it leaves (before_scroll, before_clear), so none is missed however
// many leave between two frames: a name full of line ends, a clear inside a
// name, a long answer that wraps. That is simpler than the screen keeping
// what left until the next frame, which would need room for all of them.
// The screen itself stays the truth: nothing here is kept but text waiting
// to be written.
//
// The prompt row: the credit screen and the title come first and are no part
// of the transcript. Before the title is drawn the bottom row is blank; the
// title's own line end then scrolls one blank row out, and the first frame
// after it is the line editor's at the prompt. So the transcript begins at
// the first frame (or the end of the run) that finds the title drawn on the
// bottom row, which itself is never written.
//
// At the end, and at a clear, the rows go from the top down to the last one
// that holds anything: the output position's row when the run ended there
// (after a final error report, a stop at the prompt), the farewell's when it
// ended with a line end; blank rows below are no part of it.
//
// Written as rows leave, at least every 50 ms while they come (progress),
// at every frame before a wait (present) and at the end, so that `tail -f`
// follows a long run while a long listing needs far fewer writes than rows.
//
// How it ends early. A write waits for a reader that is slow for as long as
// it takes, until a stop request comes (the program's signal flag); from
// then on, only as long as a terminal's frames wait. A reader that has gone
// (a broken pipe) is itself a stop request. After any of these, or a write
// error (no room), nothing more is written: a transcript with a hole in it
// would look whole. A file (which poll cannot wait on, and which may be on a
// share that stops answering) is written by the transcript's writer thread,
// so that the wait for a write is one that a stop reaches.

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
    // Writes to fd, which it does not own. The room for the text that waits
    // to be written is taken here, so that the run never needs memory for it.
    explicit Transcript(int fd);

    void present(const Screen& screen, CursorState cursor) override;
    void progress(const Screen& screen, CursorState cursor) override;
    void tone() override {}
    void before_scroll(const Screen& screen) override;
    void before_clear(const Screen& screen) override;
    void restore(const Screen& screen, CursorState cursor) override;
    // The refusal is the one row of the screen: written at once.
    void refuse(std::string_view message) override;

    // The errno of the first write that failed for want of room or by an
    // error of the output, 0 while none did.
    int write_error() const { return write_error_; }
    // Rows did not reach the reader because the run was stopped (the reader
    // took nothing for a while after a stop request) or the reader went away.
    bool cut_off_by_stop() const { return cut_short_ || reader_gone_; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration write_interval = std::chrono::milliseconds(50);
    // The longest row: every cell a three-byte glyph, then the line feed.
    static constexpr std::size_t row_room = 80 * 3 + 1;
    static constexpr std::size_t room = std::size_t{64} * 1024;

    void notice_title(const Screen& screen);
    void add_row(const Screen& screen, int row);
    // Rows 1 to the last one of the window that holds anything.
    void add_rows_in_use(const Screen& screen);
    void add_text(std::string_view codes);
    void write_out();
    void write_pending();
    void note(const WriteResult& result);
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
