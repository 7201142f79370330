#pragma once
// The listings the whole-run benchmark hands the program: saved DOS `DIR`
// output of a sub-directory in fixed columns (name field in columns 1-8,
// extension field in 10-12, the directory marker in 14-18), names of mixed
// lengths and a few directories among the files, lines ending in CR LF.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nilfile::bench {

struct ListingEntry {
    std::string name_field;       // 8 characters, padded with blanks
    std::string extension_field;  // 3 characters, padded with blanks
    bool directory = false;
    std::uint32_t size = 0;
    std::string date;  // "1-02-91"
    std::string time;  // "3:45p"
};

// The name of the listing file in every case directory; no entry is ever given this name.
inline constexpr const char* listing_name = "FILES.LST";

struct Listing {
    std::vector<ListingEntry> entries;  // the entry lines, in listing order
    std::size_t files = 0;              // entries that are not directories

    const ListingEntry& last_file() const;
};

// N entry lines, always the same for the same N and seed. Every file's disk
// name is unique, and none is the listing's own name.
Listing make_listing(std::size_t entry_lines, std::uint64_t seed = 1991);

// The name as the program shows it: the name field, ".", the extension field.
std::string screen_name(const ListingEntry& entry);
// The name on disk: blanks before the dot and at the end dropped, and a dot that ends the name.
std::string disk_name(const ListingEntry& entry);

// The whole listing file: header, "." and "..", the entries, the summary line.
std::string listing_text(const Listing& listing);
// One line per file entry: its disk name, in listing order.
std::string names_text(const Listing& listing);

std::string without_trailing_blanks(std::string_view text);
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace nilfile::bench
