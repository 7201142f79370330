#pragma once
// A whole run in-process with fake hosts; the final screen is read cell by cell.

#include <memory>
#include <string>

#include "app/run.hpp"
#include "support/fake_hosts.hpp"

namespace nilfile::testing {

struct RunHarness {
    FakeKeyboard keyboard;
    FakeDisplay display;
    FakeFileHost files;
    std::unique_ptr<Run> run;

    // Types the answer (with Enter) for the prompt and runs to the end.
    void run_with_answer(std::string_view answer, int width = 80) {
        for (char c : answer) keyboard.at_prompt.push_back(key(c));
        keyboard.at_prompt.push_back(key('\r'));
        execute(width);
    }
    void execute(int width = 80) {
        run = std::make_unique<Run>(RunHosts{keyboard, display, files}, width);
        run->execute();
    }
    std::string row(int r) const { return run->screen().row_text(r); }
    std::string trimmed(int r) const {
        std::string text = row(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The rows 1 to 24 as trimmed text, up to the last row that holds anything.
    std::vector<std::string> window() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= 24; ++r) rows.push_back(trimmed(r));
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }
};

}  // namespace nilfile::testing
