#pragma once
// A console outside a run: fake keyboard and display, a real error trap.

#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::testing {

class NoResources final : public RunResources {
public:
    int closes = 0, hook_removals = 0;
    void close_all_files() override { ++closes; }
    void remove_hooks() override { ++hook_removals; }
};

class ConsoleTest : public ::testing::Test {
protected:
    explicit ConsoleTest(int width = 80) : console(width, keyboard, display, trap, resources) {}

    FakeKeyboard keyboard;
    FakeDisplay display;
    NoResources resources;
    Console console;
    ErrorTrap trap{console};

    std::string row(int r) const { return console.screen().row_text(r); }
    // The row's text without its trailing blanks.
    std::string trimmed(int r) const {
        std::string text = row(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::pair<int, int> position() const { return {console.row(), console.column()}; }
};

}  // namespace nilfile::testing
