#pragma once
// Text built in storage given once, never allocating: what a signal handler
// sends is put together with it, as is anything sent from the main flow with
// the same bytes.

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace nilfile::host {

class FixedText {
public:
    explicit FixedText(std::span<char> room) : room_(room) {}

    // What does not fit is dropped, and overflowed() says so.
    void append(std::string_view bytes) {
        std::size_t take = bytes.size();
        if (take > room_.size() - size_) {
            take = room_.size() - size_;
            overflowed_ = true;
        }
        if (take > 0) std::memcpy(room_.data() + size_, bytes.data(), take);
        size_ += take;
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void clear() {
        size_ = 0;
        overflowed_ = false;
    }

    std::string_view view() const { return {room_.data(), size_}; }
    bool overflowed() const { return overflowed_; }

private:
    std::span<char> room_;
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace nilfile::host
