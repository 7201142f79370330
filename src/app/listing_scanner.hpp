#pragma once
// How the scanner reads one listing line.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/string_ops.hpp"

namespace nilfile {

enum class EntryKind { directory, summary, dotted, file };

struct EntryLine {
    EntryKind kind = EntryKind::file;
    std::int16_t dot_column = 0;  // set from the "." search on; 0 when the line has none
    std::string name;             // the derived file name, for a file entry
};

// The line's kind and, for a file entry, its name: the directory marker in
// columns 14 to 18 first, then a blank in column 1 (the summary line), then
// the first ".": in column 1 the line is passed over; in columns 2 to 9 the
// name is everything up to the dot and three characters more; with no dot,
// or a dot only from column 10 on (a date or time written with dots), the
// name is the name field, ".", and the extension field. An error of the
// string operations is left in `ops`.
EntryLine examine_entry_line(std::string_view line, StringOps& ops);

// The header skip ends on the first line with a "." at column 2 or later.
bool ends_header(std::string_view line, StringOps& ops);

}  // namespace nilfile
