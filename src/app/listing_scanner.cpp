// The listing scanner: the header skip, then the entry scan, which hands
// every file entry to the placeholder creation and tells the file host the
// names of the entries to come.

#include "app/listing_scanner.hpp"

#include "app/locations.hpp"
#include "app/run.hpp"

namespace nilfile {

bool ends_header(std::string_view line, StringOps& ops) { return ops.find(2, line, ".") != 0; }

EntryLine examine_entry_line(std::string_view line, StringOps& ops) {
    EntryLine entry;
    if (ops.part(line, 14, 5) == "<DIR>") {
        entry.kind = EntryKind::directory;
        return entry;
    }
    if (!line.empty() && line.front() == ' ') {
        entry.kind = EntryKind::summary;
        return entry;
    }
    entry.dot_column = static_cast<std::int16_t>(ops.find(1, line, "."));
    if (entry.dot_column == 1) {
        entry.kind = EntryKind::dotted;
    } else if (entry.dot_column >= 2 && entry.dot_column <= 9) {
        entry.name = ops.first(line, entry.dot_column + 3);
    } else {
        entry.name = ops.concat(ops.first(line, 8), ".", ops.part(line, 10, 3));
    }
    return entry;
}

void Run::listing_scanner() {
    header_skip();
    entry_scan();
}

void Run::header_skip() {
    // The header skip reads with no end-of-file test: a listing without a
    // line that ends it runs into its end.
    for (;;) {
        vars_.listing_line = must(files_.read_line(listing_file, loc::header_skip_read));
        StringOps ops(loc::string_operation);
        const bool ended = ends_header(vars_.listing_line, ops);
        must(ops.failure());
        if (ended) return;
    }
}

void Run::entry_scan() {
    // The line that ended the header is examined without being read again.
    bool have_line = true;
    for (;;) {
        if (!have_line) {
            if (must(files_.end_of_file(listing_file, loc::entry_end_of_file))) return;
            vars_.listing_line = must(files_.read_line(listing_file, loc::entry_read));
        }
        have_line = false;
        StringOps ops(loc::string_operation);
        EntryLine entry = examine_entry_line(vars_.listing_line, ops);
        must(ops.failure());
        if (entry.kind == EntryKind::summary) return;
        if (entry.kind == EntryKind::directory) continue;
        vars_.dot_column = entry.dot_column;
        if (entry.kind == EntryKind::dotted) continue;
        vars_.entry_name = std::move(entry.name);
        look_ahead();
        if (names_ahead_ > 0) --names_ahead_;  // this entry's is the next name told
        placeholder_creation();
    }
}

void Run::look_ahead() {
    // The file host may probe the names of later entries before their turns:
    // it is told them, in order, by the same rules the scan will apply to
    // their lines, up to the line that ends the scan. What it does with them
    // changes no answer, so an error here is left for the scan to meet.
    std::size_t room = looking_ahead_ ? files_.room_ahead() : 0;
    if (room == 0) return;
    // The names told so far do not reach this entry: it comes first.
    if (names_ahead_ == 0) {
        files_.expect_probe(vars_.entry_name);
        ++names_ahead_;
        --room;
    }
    while (room > 0) {
        const std::optional<std::string_view> line = files_.peek_line(listing_file);
        if (!line) return;
        StringOps ops(loc::string_operation);
        const EntryLine entry = examine_entry_line(*line, ops);
        if (ops.failure() || entry.kind == EntryKind::summary) {
            looking_ahead_ = false;
            return;
        }
        if (entry.kind != EntryKind::file) continue;
        files_.expect_probe(entry.name);
        ++names_ahead_;
        --room;
    }
}

}  // namespace nilfile
