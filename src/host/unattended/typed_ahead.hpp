#pragma once
// The answer to the listing prompt, typed ahead: a keyboard whose queue
// starts with the keys of the answer and goes on with those of the keyboard
// it stands in front of. The run takes them as it takes any key typed while
// the program loads: the first ends the credit pause and is thrown away, the
// rest go through the line editor and its answer rules. Nothing else changes:
// the stop request, the pause between empty polls and the keys that come
// after the answer are the keyboard's own.

#include <chrono>
#include <deque>
#include <string_view>

#include "console/console_host.hpp"

namespace nilfile::host {

class TypedAhead final : public KeyboardHost {
public:
    // The keys a terminal sends for a blank (for the credit pause: were it
    // ever read by the line editor, a leading blank is dropped from the
    // answer), for the answer's characters, then for Enter. The answer is
    // printable ASCII, as the command line makes sure.
    TypedAhead(std::string_view answer, KeyboardHost& keyboard);

    bool key_waiting() override { return !keys_.empty() || keyboard_.key_waiting(); }
    Key take_key() override;
    void let_time_pass(std::chrono::microseconds duration) override { keyboard_.let_time_pass(duration); }
    bool wait_for_key() override { return !keys_.empty() || keyboard_.wait_for_key(); }
    bool stop_requested() override { return keyboard_.stop_requested(); }
    void clear_stop_request() override { keyboard_.clear_stop_request(); }
    void forget_stop_key() override { keyboard_.forget_stop_key(); }
    // A stop request throws away the whole queue, the answer's keys too.
    void discard_keys() override;

private:
    std::deque<Key> keys_;
    KeyboardHost& keyboard_;
};

}  // namespace nilfile::host
