#pragma once
// Text files addressed by number: open_file binds a number to a named file,
// read_line and end_of_file read a file opened for input in 128-byte blocks,
// close_file releases the number. Every failure is raised through the error
// trap with the caller's location number.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "errors/error_trap.hpp"
#include "files/file_host.hpp"

namespace nilfile {

inline constexpr std::uint8_t end_of_data = 26;  // Ctrl-Z
inline constexpr std::size_t block_size = 128;
inline constexpr std::size_t max_line_length = 255;
inline constexpr std::size_t max_name_length = 255;

// The name as the operating system gets it: at most 255 characters, a to z
// made capitals, ending at its first zero byte.
std::string os_name(std::string_view name);

class TextFiles {
public:
    static constexpr FileHandle no_handle = -1;

    TextFiles(FileHost& host, ErrorTrap& errors) : host_(host), errors_(errors) {}

    void open_file(std::string_view mode, std::int16_t number, std::string_view name,
                   std::int16_t record_length, Location location, NameUse use = NameUse::any_path);
    std::string read_line(std::int16_t number, Location location);
    bool end_of_file(std::int16_t number, Location location);
    void close_file(std::int16_t number, Location location);
    // end_program: every bound number closed, failures ignored.
    void close_all();

    bool bound(std::int16_t number) const { return records_.count(number) != 0; }

private:
    enum class Mode { input, output };
    struct Record {
        FileHandle handle = no_handle;
        Mode mode = Mode::input;
        std::array<std::uint8_t, block_size> block{};
        std::size_t position = 0;
    };

    Record& input_record(std::int16_t number, Location location);
    // The next character without taking it; reads the next block when the
    // current one is used up.
    std::uint8_t peek(Record& record, Location location);
    std::optional<ErrorNumber> read_block(Record& record);
    [[noreturn]] void raise(ErrorNumber number, Location location) { errors_.raise_error(number, location); }

    FileHost& host_;
    ErrorTrap& errors_;
    std::map<std::int16_t, Record> records_;
};

}  // namespace nilfile
