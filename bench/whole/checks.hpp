#pragma once
// The tally of runs that did their job: the benchmark asserts nothing about
// speed, only that every run it measured did what the program is for.

#include <cstddef>
#include <string>

namespace nilfile::bench {

class Checks {
public:
    // An empty failure is a passed check; a failed one is told on standard error.
    bool record(const std::string& what, const std::string& failure);
    std::size_t passed() const { return passed_; }
    std::size_t failed() const { return failed_; }
    // "whole_run: 12 passed, 0 failed"
    std::string summary() const;

private:
    std::size_t passed_ = 0;
    std::size_t failed_ = 0;
};

}  // namespace nilfile::bench
