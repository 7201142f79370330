#pragma once
// A console outside a run, on a fake keyboard and display.

#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::testing {

class ConsoleTest : public ::testing::Test {
protected:
    explicit ConsoleTest(int width = 80) : console(width, keyboard, display) {}

    FakeKeyboard keyboard;
    FakeDisplay display;
    Console console;

    std::string row(int r) const { return console.screen().row_text(r); }
    // The row's text without its trailing blanks.
    std::string trimmed(int r) const {
        std::string text = row(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::pair<int, int> position() const { return {console.row(), console.column()}; }
};

}  // namespace nilfile::testing
