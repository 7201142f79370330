// Fuzz target: the renderer drawing any sequence of screens into a terminal
// emulator (libvterm), set up with enter() as the terminal host does.
//
// The input: [width: even 80, odd 40] [rows beyond 25] [columns beyond W],
// then operations, one byte each choosing what to do and the bytes after it
// saying where and what (see apply): cells of any byte value, runs of them,
// scrolls of the window, clears, cursor moves, showing and hiding it, tones,
// an invalidate now and then (a resize, or a suspend with the shell writing on
// the terminal before the program resumes), and frames.
//
// Properties, after enter(), every frame and leave():
// - The bytes sent are fit for a terminal (see terminal_bytes.hpp).
// - The emulator shows exactly the in-memory screen and the cursor (see
//   emulator.hpp); one bell per tone; nothing is ever asked of the
//   terminal.
// - frame() sends something exactly when frame_due() said so, and a second
//   frame with nothing changed sends nothing.
// - leave() keeps what the screen shows and shows the cursor at its place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "e2e/emulator.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/property.hpp"
#include "fuzz/terminal_bytes.hpp"
#include "host/terminal/renderer.hpp"

namespace {

using nilfile::CursorState;
using nilfile::Screen;
using nilfile::fuzz::check;
using nilfile::fuzz::FuzzInput;
using nilfile::host::Renderer;
using nilfile::testing::Emulator;

// Enough frames for scrolls, repaints and cursor moves to interleave; each
// frame is checked cell by cell, which sets the pace of the whole target.
constexpr int max_frames = 24;

class Session {
public:
    Session(int width, int terminal_rows, int terminal_columns)
        : screen_(width), renderer_(width), terminal_(terminal_rows, terminal_columns) {
        send("enter()", renderer_.enter());
    }

    int frames() const { return frames_; }

    // One operation of the input; false when the input has run out.
    bool apply(FuzzInput& input) {
        if (input.empty()) return false;
        const int width = screen_.width();
        switch (input.byte() % 16) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const int row = input.number(1, Screen::rows), column = input.number(1, width);
                screen_.put(row, column, input.byte());
                break;
            }
            case 4:
            case 5: {
                const int row = input.number(1, Screen::rows), column = input.number(1, width);
                const auto codes = input.take(static_cast<std::size_t>(input.number(1, width - column + 1)));
                for (std::size_t i = 0; i < codes.size(); ++i)
                    screen_.put(row, column + static_cast<int>(i), codes[i]);
                break;
            }
            case 6:
            case 7:
                // Up to more than a window's worth at once, as long output between frames gives.
                for (int n = input.number(1, 30); n > 0; --n) screen_.scroll_window();
                break;
            case 8: screen_.clear(); break;
            case 9:
                cursor_.row = input.number(1, Screen::rows);
                cursor_.column = input.number(1, width);
                break;
            case 10: cursor_.visible = !cursor_.visible; break;
            case 11: tones_ += input.number(1, 3); break;
            case 12:
                if (input.byte() % 2 == 0)
                    renderer_.invalidate();  // the terminal changed size
                else
                    suspend_and_resume(input.number(1, 40));
                break;
            default: frame(); break;
        }
        return true;
    }

    void frame() {
        std::string bytes;
        const bool due = renderer_.frame_due(screen_, cursor_, tones_);
        renderer_.frame(screen_, cursor_, tones_, bytes);
        check(due == !bytes.empty(), [&] {
            return std::string("frame_due said ") + (due ? "yes" : "no") + " but the frame sent " +
                   std::to_string(bytes.size()) + " bytes";
        });
        bells_ += tones_;
        tones_ = 0;
        ++frames_;
        send("frame " + std::to_string(frames_), bytes);
        shows_the_screen("frame " + std::to_string(frames_));

        std::string again;
        renderer_.frame(screen_, cursor_, 0, again);
        check(again.empty(),
              [&] { return "an unchanged screen sent " + std::to_string(again.size()) + " bytes"; });
    }

    void leave() {
        send("leave()", renderer_.leave(cursor_));
        cursor_.visible = true;
        shows_the_screen("leave()");
    }

private:
    // Ctrl-Z and fg: the terminal is handed back, the shell writes on it in its
    // own colours and modes (scrolling the whole terminal when it writes enough
    // lines), and the next frame must put everything back.
    void suspend_and_resume(int shell_lines) {
        send("leave() on suspend", renderer_.leave(cursor_));
        std::string shell = "\x1b[1;33;44m";
        for (int i = 0; i < shell_lines; ++i) shell += "\r\n$ fg  # the shell's line " + std::to_string(i);
        terminal_.feed(shell);
        renderer_.invalidate();
    }

    void send(const std::string& what, const std::string& bytes) {
        const std::string unfit = nilfile::fuzz::unfit_terminal_bytes(bytes);
        check(unfit.empty(), [&] { return what + " sent " + unfit; });
        terminal_.feed(bytes);
    }

    void shows_the_screen(const std::string& when) const {
        const std::string wrong = nilfile::testing::screen_difference(terminal_, screen_, cursor_);
        check(wrong.empty(), [&] { return "after " + when + ": " + wrong; });
        check(terminal_.bells() == bells_, [&] {
            return "after " + when + ": " + std::to_string(terminal_.bells()) + " bells for " +
                   std::to_string(bells_) + " tones";
        });
        check(terminal_.answers().empty(),
              [&] { return "after " + when + " the terminal was asked something"; });
    }

    Screen screen_;
    Renderer renderer_;
    Emulator terminal_;
    CursorState cursor_{};
    int tones_ = 0;  // waiting for the next frame
    int bells_ = 0;  // sent so far
    int frames_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(std::span(data, size));
    const int width = input.byte() % 2 == 0 ? 80 : 40;
    const int rows = Screen::rows + input.number(0, 5);
    const int columns = width + input.number(0, 20);
    Session session(width, rows, columns);
    while (session.frames() < max_frames && session.apply(input)) {
    }
    session.frame();
    session.leave();
    return 0;
}
