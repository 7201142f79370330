#pragma once
// The answer to the listing prompt, typed ahead: a keyboard whose queue starts
// with the answer's keys and goes on with the keyboard it stands in front of.

#include <chrono>
#include <deque>
#include <string_view>

#include "console/console_host.hpp"

namespace nilfile::host {

class TypedAhead final : public KeyboardHost {
public:
    // Queues a blank (the credit pause takes it; the line editor would drop it),
    // the keys of the answer (printable ASCII) and Enter.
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
