#pragma once
// What the end-to-end tests of unattended runs share: listings of numbered
// entries, a transcript read back as rows, and a listing that is a FIFO the
// test writes in pieces, so that it decides how far the run gets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/terminal_screens.hpp"

namespace nilfile::testing {

using Rows = std::vector<std::string>;

inline const std::string prompt(prompt_text);
inline const std::string farewell(farewell_text);

// A transcript as its rows, each without its line feed.
inline Rows lines_of(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "every row ends with a line feed";
    Rows rows;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

inline std::string listing_of(const Rows& entries) {
    std::string listing = "..           <DIR>      1-02-91   3:45p\r\n";
    for (const std::string& entry : entries) listing += entry + "\r\n";
    return listing + "        0 file(s)         0 bytes free\r\n";
}

inline Rows numbered(int count) {
    Rows names;
    for (int i = 1; i <= count; ++i) names.push_back("ENTRY" + std::to_string(100 + i) + ".TXT");
    return names;
}

inline Rows creating(const Rows& names) {
    Rows rows;
    rows.reserve(names.size());
    for (const std::string& name : names) rows.push_back("Creating " + name);
    return rows;
}

inline Rows operator+(Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Entry lines without the header or the summary.
inline std::string entries(const Rows& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\r\n";
    return text;
}

// A FIFO listing held open by the test, which writes it in pieces.
class FifoListing {
public:
    explicit FifoListing(const std::filesystem::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Open for reading too, so that the open does not wait for a reader;
        // never inherited by the program, which would then hold a writer itself.
        writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(writer_, 0);
    }
    ~FifoListing() { close(); }
    FifoListing(const FifoListing&) = delete;
    FifoListing& operator=(const FifoListing&) = delete;
    void write(const std::string& bytes) const {
        EXPECT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }

private:
    int writer_ = -1;
};

}  // namespace nilfile::testing
