#pragma once
// The keyboard and display on a Unix terminal; owns the terminal (raw mode,
// signal handlers) from open() to restore() or destruction.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_host.hpp"
#include "host/terminal/fd_io.hpp"
#include "host/terminal/key_decoder.hpp"
#include "host/terminal/renderer.hpp"
#include "host/terminal/signals.hpp"

namespace nilfile::host {

// What the environment says of the terminal on standard output.
struct TerminalEnvironment {
    const char* term = "xterm";  // TERM as it stands; nullptr when it is not set
    bool own_colours = false;    // NO_COLOR set and not empty: the terminal's own colours
};

// TERM and NO_COLOR of this process.
TerminalEnvironment terminal_environment();
// False for TERM unset, empty or "dumb": a terminal that cannot place the cursor.
bool places_cursor(const char* term);

class TerminalHost final : public SignalStopKeyboard, public DisplayHost {
public:
    static constexpr std::string_view not_a_terminal = "nilfile: standard output is not a terminal";
    static constexpr std::string_view too_small =
        "nilfile: the terminal needs at least 25 rows and 40 columns";

    // The host with the terminal set up; nullptr, the refusal written to
    // err_fd, when out_fd is no usable terminal. Handlers go in before raw
    // mode, so no signal finds the terminal changed with nobody to hand it back.
    static std::unique_ptr<TerminalHost> open(int in_fd, int out_fd, int err_fd,
                                              const RunSignals& signals = interactive_signals,
                                              const TerminalEnvironment& environment = {});

    // 80 when the terminal had at least 80 columns at start, else 40.
    int width() const { return renderer_.width(); }

    // Hands the terminal back if restore() did not.
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    bool key_waiting() override;
    Key take_key() override;
    void let_time_pass(std::chrono::microseconds duration) override;
    bool wait_for_key() override;
    void discard_keys() override;

    void present(const Screen& screen, CursorState cursor) override;
    void progress(const Screen& screen, CursorState cursor) override;
    void tone() override { ++tones_; }
    void restore(const Screen& screen, CursorState cursor) override;
    void refuse(std::string_view message) override;

private:
    using Clock = std::chrono::steady_clock;
    // Long output shows at least this often.
    static constexpr Clock::duration progress_interval = std::chrono::milliseconds(50);
    // More than any frame needs (a whole repaint is under 10 KiB).
    static constexpr std::size_t frame_room = std::size_t{64} * 1024;
    // How far the pace of empty polls may fall behind and still catch up.
    static constexpr Clock::duration pace_slack = std::chrono::milliseconds(2);

    TerminalHost(int in_fd, int out_fd, int width, std::optional<termios> saved_mode,
                 const RunSignals& signals, std::string_view colours);

    void read_input();
    // Whether a wait for a key is over: true for a key, false for a stop request
    // (the end of input is one), nullopt while it goes on.
    std::optional<bool> wait_is_over();
    // One wait for input, a lone ESC's time to end, or room for a lost frame.
    void wait_for_input();
    // Acts on what signals noted: a resize or a resume means a repaint.
    void follow_signals();
    // The screen and output position a handler shows if it must end the run now.
    void publish(const Screen* screen, CursorState cursor);
    // Sends a frame the renderer built; one that does not go out in full is lost.
    void send_frame();
    // True when a frame lost to a stalled terminal should wait for room first.
    bool waiting_for_room() const { return renderer_.frame_was_lost() && !output_broken_; }
    // Last frame (unless final_screen is null), leave sequence, saved mode, old handlers.
    void hand_back(const Screen* final_screen, CursorState cursor);

    int in_fd_;
    std::optional<termios> saved_mode_;  // set when the input is a terminal in raw mode
    termios raw_mode_{};
    TerminalOutput output_;
    bool output_broken_ = false;  // a write failed for good (a hang-up)
    Renderer renderer_;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    bool input_ended_ = false;
    int tones_ = 0;
    bool handed_back_ = false;
    bool refused_ = false;
    // The last screen presented (the console's, alive for the run), for repaints.
    const Screen* last_screen_ = nullptr;
    CursorState last_cursor_{};
    Clock::time_point last_frame_{};
    // Room for the largest frame taken at the start, so that frames and the
    // hand-back still work when memory has run out.
    std::string frame_;
    // The credit pause's pace: the moment the current empty poll ends.
    std::optional<Clock::time_point> pace_deadline_;
};

}  // namespace nilfile::host
