/*
 * Counts passed and failed checks, treating an empty failure text as a pass, and hands the verdict
 * back so a caller can act on it.
 */
#include "checks.hpp"

#include <iostream>

namespace nilfile::bench {

bool Checks::record(const std::string& what, const std::string& failure) {
    if (failure.empty()) {
        ++passed_;
        return true;
    }
    ++failed_;
    std::cerr << "FAILED " << what << ": " << failure << "\n";
    return false;
}

std::string Checks::summary() const {
    return "whole_run: " + std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed";
}

}  // namespace nilfile::bench
