#pragma once
// What the console needs from the machine: a keyboard queue with the stop
// request, and a display that shows the in-memory screen.

#include <chrono>
#include <string_view>

#include "console/key.hpp"
#include "console/screen.hpp"

namespace nilfile {

class KeyboardHost {
public:
    virtual ~KeyboardHost() = default;
    // One non-blocking look at the input: true when a key can be taken now.
    virtual bool key_waiting() = 0;
    // Takes the first key of the queue; called only after key_waiting() said yes.
    virtual Key take_key() = 0;
    // After a poll that found no key: lets about this much time pass, as on the PC.
    virtual void let_time_pass(std::chrono::microseconds duration) = 0;
    // Blocks until a key is waiting (true) or a stop request is pending (false).
    virtual bool wait_for_key() = 0;
    // The stop request (Ctrl-Break): set by the host, read and cleared by the console.
    virtual bool stop_requested() = 0;
    virtual void clear_stop_request() = 0;
    // Forgets the stop request if the Ctrl-Break key made it; one from outside stays.
    virtual void forget_stop_key() = 0;
    // Throws away every key in the queue, and input not yet decoded.
    virtual void discard_keys() = 0;
};

// Where the visible cursor stands and whether it is shown.
struct CursorState {
    int row = 1;
    int column = 1;
    bool visible = false;
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

class DisplayHost {
public:
    virtual ~DisplayHost() = default;
    // A frame now: the display brought up to date with the screen and cursor.
    virtual void present(const Screen& screen, CursorState cursor) = 0;
    // Called after output; presents only when the last frame is old enough,
    // so long output shows progress without a frame per line.
    virtual void progress(const Screen& screen, CursorState cursor) = 0;
    // Code 7: one tone, sounded with the next frame; nothing waits for it.
    virtual void tone() = 0;
    // Rows about to leave the screen (the window's top row, or all at a clear),
    // for a display that keeps a record of every row shown.
    virtual void before_scroll(const Screen& /*screen*/) {}
    virtual void before_clear(const Screen& /*screen*/) {}
    // End of the run: a last frame, then the display handed back, the cursor shown there.
    virtual void restore(const Screen& screen, CursorState cursor) = 0;
    // A start-up refusal: the message at the top left, no line end.
    virtual void refuse(std::string_view message) = 0;
};

}  // namespace nilfile
