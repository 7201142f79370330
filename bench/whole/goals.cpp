/*
 * Checks the measured medians against fixed targets and renders the outcome as a Markdown table.
 * Each goal looks up its size by case kind and exact entry count, computes one figure for the
 * older build and one for the present one, and passes both with a test to row_of(), which does the
 * formatting and the verdict. A size, pass or program that was not measured travels through as an
 * empty optional and ends as a placeholder in the table. The verdict concerns the present build
 * alone.
 */
#include "goals.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "report.hpp"

namespace nilfile::bench {
namespace {

// Memory figures are kept in KiB throughout, so this is both the factor that builds the target and
// the divisor that shows a figure in MiB.
constexpr double mib = 1024;  // in KiB

// NILFILE's median wall time over another program's, in one case at one size and pass.
struct RatioGoal {
    CaseKind kind;
    std::size_t entries;
    Pass pass;
    Program against;
    double target;
    bool strictly_below;  // "below the peer": < rather than ≤
    const char* where;
};

// The entry counts must equal sizes the benchmark really measures: a goal whose count matches no
// size is shown as "not measured". The rows appear in the table in this order.
constexpr RatioGoal ratio_goals[] = {
    {CaseKind::local, 100'000, Pass::create, Program::floor, 0.88, false, "local disk"},
    {CaseKind::local, 1'000'000, Pass::create, Program::floor, 0.88, false, "local disk"},
    {CaseKind::tmpfs, 100'000, Pass::create, Program::floor, 0.75, false, "tmpfs"},
    {CaseKind::two_cores, 100'000, Pass::create, Program::floor, 0.95, false, "two cores"},
    {CaseKind::share, 2'000, Pass::create, Program::floor, 0.78, false, "FUSE share"},
    {CaseKind::sshfs, 2'000, Pass::create, Program::floor, 0.85, false, "sshfs"},
    {CaseKind::sshfs, 2'000, Pass::create, Program::peer, 1.00, true, "sshfs"},
    {CaseKind::local, 100'000, Pass::skip, Program::floor, 0.45, false, "local disk"},
    {CaseKind::local, 1'000'000, Pass::skip, Program::floor, 0.45, false, "local disk"},
    {CaseKind::two_cores, 100'000, Pass::skip, Program::floor, 0.80, false, "two cores"},
    {CaseKind::share, 2'000, Pass::skip, Program::floor, 0.05, false, "FUSE share"},
    {CaseKind::sshfs, 2'000, Pass::skip, Program::floor, 0.15, false, "sshfs"},
};

// Peak RSS at a million entries on the local disk, the larger of the two passes.
constexpr std::size_t rss_entries = 1'000'000;
// 16 times 1,024, so 16,384 KiB; the goal asks for strictly less.
constexpr double rss_target_kib = 16 * mib;

// The share's create pass: cost per entry at the larger size over that at the smaller.
constexpr std::size_t flat_small = 2'000;
constexpr std::size_t flat_large = 20'000;
// Allowed either way, so a ratio from 0.85 to 1.15 counts as flat. Falling well below is a miss as
// well.
constexpr double flat_tolerance = 0.15;

constexpr const char* goals_intro =
    R"(Ratios of NILFILE's median wall time to the floor's (or the peer's) in the same case and
pass, medians over the run's measured runs; "before" is the older build given with `--before`,
measured in the same runs; "not measured": the case or size did not run.

)";

// The format must consume exactly one double. Text beyond 63 characters would be cut off.
std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Finds exact entry counts only, never the nearest size, and returns null when there is none. The
// pointer leads into the results and is good only as long as they are unchanged.
const SizeFigures* find_size(const Results& results, CaseKind kind, std::size_t entries) {
    for (const SizeFigures& size : results.sizes)
        if (size.kind == kind && size.entries == entries) return &size;
    return nullptr;
}

// Both times come from the same size and pass, so what the case itself costs weighs on both sides.
// Empty when either program has no runs there.
std::optional<double> ratio_of(const SizeFigures* size, const RatioGoal& goal, Program program) {
    if (size == nullptr) return std::nullopt;
    const auto wall = median_wall(*size, goal.pass, program);
    const auto other = median_wall(*size, goal.pass, goal.against);
    if (!wall || !other || *other <= 0) return std::nullopt;
    return *wall / *other;
}

std::optional<double> peak_rss_of(const SizeFigures* size, Program program) {
    if (size == nullptr) return std::nullopt;
    std::optional<double> peak;
    // Takes the larger of the passes' medians, not the highest single run. A pass without runs is
    // passed over, so one measured pass is enough for a figure.
    for (Pass pass : all_passes)
        if (const auto rss = median_rss_kib(*size, pass, program)) peak = std::max(peak.value_or(0), *rss);
    return peak;
}

std::optional<double> flatness_of(const SizeFigures* small, const SizeFigures* large, Program program) {
    if (small == nullptr || large == nullptr) return std::nullopt;
    const auto small_wall = median_wall(*small, Pass::create, program);
    const auto large_wall = median_wall(*large, Pass::create, program);
    if (!small_wall || !large_wall || *small_wall <= 0) return std::nullopt;
    // Compares cost per entry, not total time. If 2,000 entries take 1 s and 20,000 take 11 s,
    // that is 500 against 550 microseconds, a ratio of 1.10, which is within the tolerance.
    return (*large_wall / static_cast<double>(large->entries)) /
           (*small_wall / static_cast<double>(small->entries));
}

// A figure as the table shows it, or the word for its absence.
std::string shown(const std::optional<double>& value, const char* format, const char* absent) {
    return value ? fixed(format, *value) : std::string(absent);
}

// The scale affects only what is printed; `meets` gets the figure unscaled, so its limit has to be
// in the figure's own unit.
template <typename Meets>
GoalRow row_of(std::string goal, std::string target, const std::optional<double>& before,
               const std::optional<double>& now, const char* format, double scale, Meets meets) {
    GoalRow row;
    row.goal = std::move(goal);
    row.target = std::move(target);
    row.before = shown(before ? std::optional(*before / scale) : std::nullopt, format, "–");
    row.now = shown(now ? std::optional(*now / scale) : std::nullopt, format, "not measured");
    // The test sees the unrounded figure: a ratio of 0.884 prints as 0.88 and still misses a
    // target of at most 0.88.
    row.met = now ? (meets(*now) ? "yes" : "no") : "–";
    return row;
}

GoalRow ratio_row(const Results& results, const RatioGoal& goal) {
    const SizeFigures* size = find_size(results, goal.kind, goal.entries);
    const std::string goal_text = std::string(name_of(goal.pass)) + " pass ÷ " +
                                  std::string(name_of(goal.against)) + ", " + goal.where + ", " +
                                  grouped(goal.entries);
    const std::string target =
        goal.strictly_below ? "< " + fixed("%.2f", goal.target) : "≤ " + fixed("%.2f", goal.target);
    // The lambda holds the goal by reference, which is fine because row_of() calls it before
    // returning and keeps no copy.
    return row_of(goal_text, target, ratio_of(size, goal, Program::before),
                  ratio_of(size, goal, Program::nilfile), "%.2f", 1,
                  [&goal](double r) { return goal.strictly_below ? r < goal.target : r <= goal.target; });
}

}  // namespace

std::vector<GoalRow> goal_rows(const Results& results) {
    std::vector<GoalRow> rows;
    for (const RatioGoal& goal : ratio_goals) rows.push_back(ratio_row(results, goal));

    const SizeFigures* million = find_size(results, CaseKind::local, rss_entries);
    // Figures and limit are both in KiB here; dividing by `mib` turns 12,288 into "12.0 MiB" in
    // the table.
    rows.push_back(row_of("peak RSS, local disk, " + grouped(rss_entries) + " (the larger pass)",
                          "< " + fixed("%.0f MiB", rss_target_kib / mib),
                          peak_rss_of(million, Program::before), peak_rss_of(million, Program::nilfile),
                          "%.1f MiB", mib, [](double kib) { return kib < rss_target_kib; }));

    // The one goal that needs two sizes of the same case; if either is missing, the figure is
    // empty.
    const SizeFigures* small = find_size(results, CaseKind::share, flat_small);
    const SizeFigures* large = find_size(results, CaseKind::share, flat_large);
    rows.push_back(row_of(
        "create pass per entry on the FUSE share, " + grouped(flat_large) + " over " + grouped(flat_small),
        fixed("%.2f", 1 - flat_tolerance) + " – " + fixed("%.2f", 1 + flat_tolerance),
        flatness_of(small, large, Program::before), flatness_of(small, large, Program::nilfile), "%.2f", 1,
        [](double r) { return std::abs(r - 1) <= flat_tolerance; }));
    return rows;
}

std::string goals_section(const Results& results) {
    std::ostringstream out;
    // The second header line sets the alignment: the two figure columns are flushed right. The
    // blank line after the table ends it, so text appended later does not become a row.
    out << "## Goals\n\n" << goals_intro << "| goal | target | before | now | met |\n|---|---|--:|--:|---|\n";
    for (const GoalRow& g : goal_rows(results))
        out << "| " << g.goal << " | " << g.target << " | " << g.before << " | " << g.now << " | " << g.met
            << " |\n";
    out << "\n";
    return out.str();
}

}  // namespace nilfile::bench
