#pragma once
// The figures as a reader gets them: Markdown tables (on the terminal and in
// the results file) and CSV rows.

#include <string>

#include "figures.hpp"

namespace nilfile::bench {

// One table per size and pass, then the memory figures.
std::string markdown_tables(const Results& results);
std::string csv_rows(const Results& results);

// 1000000 as "1 000 000".
std::string grouped(std::size_t count);

}  // namespace nilfile::bench
