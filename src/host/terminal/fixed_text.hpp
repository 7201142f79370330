#pragma once
// Text built in storage given once, never allocating: what a signal handler
// sends is put together with it, as is anything sent from the main flow with
// the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace nilfile::host {

class FixedText {
public:
    explicit FixedText(std::span<char> room) : room_(room) {}

    // What does not fit is dropped: the rooms are sized for the most that
    // is ever put in them.
    void append(std::string_view bytes) {
        const std::size_t take = std::min(bytes.size(), room_.size() - size_);
        if (take > 0) std::memcpy(room_.data() + size_, bytes.data(), take);
        size_ += take;
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void clear() { size_ = 0; }

    std::string_view view() const { return {room_.data(), size_}; }

private:
    std::span<char> room_;
    std::size_t size_ = 0;
};

}  // namespace nilfile::host
