/*
 * Makes up directory listings in the style of DOS and writes them out as text. make_listing()
 * draws the entries from a seeded generator, keeping the blank-padded name fields a listing shows;
 * screen_name() and disk_name() derive the two spellings from those fields. listing_text() and
 * names_text() then render the same entries as a full listing and as a bare list of file names.
 * With the same build, the same seed and count repeat the same listing.
 */
#include "listing.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace nilfile::bench {
namespace {

constexpr std::string_view letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Extensions as a file area has them; a quarter of the files get an odd one instead.
constexpr std::array<std::string_view, 16> usual_extensions = {"TXT", "ZIP", "EXE", "COM", "DOC", "ARC",
                                                               "LZH", "GIF", "BAS", "DAT", "C",   "H",
                                                               "PAS", "ASM", "BAT", "ZOO"};
// One entry line in this many is a directory.
constexpr std::size_t directory_every = 500;

// Would also cut a longer text, but the words drawn for the fields never exceed their widths of 8
// and 3.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

class NameDrawer {
public:
    explicit NameDrawer(std::uint64_t seed) : random_(seed) {}

    // 1 to `most` characters, mostly letters and digits, now and then "_" or "-" after the first.
    std::string draw_word(std::size_t most) {
        const std::size_t length = pick(1, most);
        std::string word;
        for (std::size_t i = 0; i < length; ++i) {
            // The first character skips this roll, so no name begins with "_" or "-". Each later
            // one has a chance of one in 40.
            if (i > 0 && pick(1, 40) == 1) {
                word += pick(0, 1) == 0 ? '_' : '-';
            } else {
                word += letters_and_digits[pick(0, letters_and_digits.size() - 1)];
            }
        }
        return word;
    }

    std::string draw_extension() {
        // Of eight equal rolls one gives no extension, one a random word of up to three
        // characters, and six a usual one.
        const std::size_t roll = pick(1, 8);
        if (roll == 1) return {};
        if (roll == 2) return draw_word(3);
        return std::string(usual_extensions[pick(0, usual_extensions.size() - 1)]);
    }

    // Both bounds are included, which is why callers indexing a table pass its size less one.
    std::size_t pick(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }

private:
    // Each draw advances this one state, so adding, dropping or moving a draw changes everything
    // drawn after it for a given seed.
    std::mt19937_64 random_;
};

std::string date_of(NameDrawer& drawer) {
    char text[16];
    // Days stop at 28, so the date exists in every month. At its longest, "12-28-99", it fills the
    // 8 columns the listing gives it.
    std::snprintf(text, sizeof text, "%zu-%02zu-%02zu", drawer.pick(1, 12), drawer.pick(1, 28),
                  drawer.pick(85, 99));
    return text;
}

std::string time_of(NameDrawer& drawer) {
    char text[16];
    std::snprintf(text, sizeof text, "%zu:%02zu%c", drawer.pick(1, 12), drawer.pick(0, 59),
                  drawer.pick(0, 1) == 0 ? 'a' : 'p');
    return text;
}

}  // namespace

// Only blanks at the end go; a field of nothing but blanks becomes empty.
std::string without_trailing_blanks(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// Searches from the back. make_listing() ends on a file, so the first look normally succeeds; a
// listing with no entries throws.
const ListingEntry& Listing::last_file() const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!it->directory) return *it;
    throw std::logic_error("a listing without files");
}

std::string screen_name(const ListingEntry& entry) { return entry.name_field + "." + entry.extension_field; }

// "README  " with "TXT" becomes "README.TXT", and a blank extension leaves no dot behind, whereas
// screen_name() keeps blanks and dot.
std::string disk_name(const ListingEntry& entry) {
    const std::string extension = without_trailing_blanks(entry.extension_field);
    const std::string name = without_trailing_blanks(entry.name_field);
    return extension.empty() ? name : name + "." + extension;
}

Listing make_listing(std::size_t entry_lines, std::uint64_t seed) {
    NameDrawer drawer(seed);
    Listing listing;
    listing.entries.reserve(entry_lines);
    // Starts out holding listing_name, so no entry can be given that name.
    std::unordered_set<std::string> taken{listing_name};
    taken.reserve(entry_lines + 1);
    for (std::size_t i = 0; i < entry_lines; ++i) {
        ListingEntry entry;
        // The last line is a file, so the run ends on an entry line the screen shows.
        entry.directory = i % directory_every == directory_every / 2 && i + 1 < entry_lines;
        // Short names run out quickly: draw again until the name is new.
        do {
            // Uniqueness is judged on the disk name, so a directory and a file without extension
            // cannot share one either. Both fields are drawn afresh on each try.
            entry.name_field = padded(drawer.draw_word(8), 8);
            entry.extension_field = padded(entry.directory ? std::string() : drawer.draw_extension(), 3);
        } while (!taken.insert(disk_name(entry)).second);
        entry.size = entry.directory ? 0 : static_cast<std::uint32_t>(drawer.pick(0, 2'000'000));
        entry.date = date_of(drawer);
        entry.time = time_of(drawer);
        if (!entry.directory) ++listing.files;
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

std::string listing_text(const Listing& listing) {
    std::string text = " Volume in drive C is BBS\r\n Directory of  C:\\FILES\r\n\r\n";
    text += ".            <DIR>      1-02-91   3:45p\r\n";
    text += "..           <DIR>      1-02-91   3:45p\r\n";
    // Both kinds of entry line come to 41 bytes with their line end, so 42 each, plus 64 for the
    // totals line, avoids regrowing the text.
    text.reserve(text.size() + 42 * listing.entries.size() + 64);
    char line[96];
    for (const ListingEntry& e : listing.entries) {
        if (e.directory) {
            // The marker and its blanks take as much room as the file line's size column, so dates
            // start at the same column in both.
            std::snprintf(line, sizeof line, "%s %s <DIR>     %8s  %6s\r\n", e.name_field.c_str(),
                          e.extension_field.c_str(), e.date.c_str(), e.time.c_str());
        } else {
            std::snprintf(line, sizeof line, "%s %s%9u  %8s  %6s\r\n", e.name_field.c_str(),
                          e.extension_field.c_str(), e.size, e.date.c_str(), e.time.c_str());
        }
        text += line;
    }
    std::snprintf(line, sizeof line, "%9zu file(s)%10d bytes free\r\n", listing.files, 20480);
    text += line;
    return text;
}

std::string names_text(const Listing& listing) {
    std::string text;
    // Room for the longest names: 8 characters, a dot, 3 more and the newline make 13.
    text.reserve(13 * listing.files);
    for (const ListingEntry& e : listing.entries) {
        if (e.directory) continue;
        text += disk_name(e);
        text += '\n';
    }
    return text;
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
    // Binary mode keeps the "\r\n" endings exactly as built.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failed open or write leaves the stream in a failed state, so this one check after flushing
    // covers all three steps.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace nilfile::bench
