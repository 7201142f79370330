#pragma once
// The goals NILFILE's speed and memory are held to, each checked against the
// run's own figures: most are ratios of NILFILE's median wall time to the
// floor's in the same case, one its peak memory, one how the share's cost per
// entry holds as the listing grows. Each shows its target, the figure of the
// older build given with --before, the figure now, and whether it is met.

#include <string>
#include <vector>

#include "figures.hpp"

namespace nilfile::bench {

struct GoalRow {
    std::string goal;
    std::string target;
    std::string before;  // "–" when no older build ran, or the case was not measured
    std::string now;     // "not measured" when the case did not run
    std::string met;     // "yes", "no" or "–"
};

std::vector<GoalRow> goal_rows(const Results& results);

// The goals as a Markdown section ("## Goals"), to stand below the figures.
std::string goals_section(const Results& results);

}  // namespace nilfile::bench
