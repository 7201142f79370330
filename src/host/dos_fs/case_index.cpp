#include "host/dos_fs/case_index.hpp"

#include <algorithm>

namespace nilfile::host {

namespace {

// The order of the index: by capital form, then by the bytes themselves.
int compare_capitals(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII even where char is signed, in
        // line with the std::string order that before uses for ties.
        const auto x = static_cast<unsigned char>(to_capital(a[i]));
        const auto y = static_cast<unsigned char>(to_capital(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Names equal but for case are ordered by bytes: "Readme" comes before "readme", as 'R' is 0x52
// and 'r' 0x72. No two different names tie, so place_of can find one exact name.
bool before(std::string_view a, std::string_view b) {
    const int folded = compare_capitals(a, b);
    return folded != 0 ? folded < 0 : a < b;
}

// A name in capitals as a key: every entry equal to it ignoring case comes
// after it, since the key is the least of them byte by byte.
bool before_key(const std::string& entry, std::string_view capital_name) {
    return compare_capitals(entry, capital_name) < 0;
}

}  // namespace

bool in_capitals(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void CaseIndex::list(std::string_view name) {
    if (!in_capitals(name)) names_.emplace_back(name);
}

void CaseIndex::end_listing() {
    std::sort(names_.begin(), names_.end(),
              [](const std::string& a, const std::string& b) { return before(a, b); });
    // Sorting has put repeats of a name side by side; one copy is kept, so a single remove takes
    // the name away.
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

void CaseIndex::add(std::string_view name) {
    if (in_capitals(name)) return;
    const auto at =
        std::lower_bound(names_.begin(), names_.end(), name,
                         [](const std::string& entry, std::string_view n) { return before(entry, n); });
    if (at != names_.end() && *at == name) return;
    names_.emplace(at, name);
}

void CaseIndex::remove(std::string_view name) {
    if (in_capitals(name)) return;
    const auto at =
        std::lower_bound(names_.begin(), names_.end(), name,
                         [](const std::string& entry, std::string_view n) { return before(entry, n); });
    if (at != names_.end() && *at == name) names_.erase(at);
}

std::optional<std::string_view> CaseIndex::first_variant(std::string_view capital_name) const {
    const auto at = std::lower_bound(names_.begin(), names_.end(), capital_name, before_key);
    if (at == names_.end() || compare_capitals(*at, capital_name) != 0) return std::nullopt;
    return std::string_view(*at);
}

}  // namespace nilfile::host
