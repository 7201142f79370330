#pragma once
// Text files addressed by number, read in 128-byte blocks. Every failure
// comes back as the error it raises, with the caller's location number; a
// device error also leaves its code and device name for device_errors().

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "errors/device_errors.hpp"
#include "errors/failure.hpp"
#include "files/file_host.hpp"
#include "files/read_progress.hpp"

namespace nilfile {

inline constexpr std::uint8_t end_of_data = 26;  // Ctrl-Z
inline constexpr std::size_t block_size = 128;
inline constexpr std::size_t max_line_length = 255;
inline constexpr std::size_t max_name_length = 255;

// The name as the operating system gets it: at most 255 characters, a to z
// made capitals, ending at its first zero byte. Prepared in `room`; the view
// is into it.
std::string_view os_name(std::string_view name, std::array<char, max_name_length>& room);

// What an "I" open is for: a file named anywhere (the listing), or the
// existence probe of a placeholder, which the host keeps to the working
// directory and which reads nothing but its first block.
enum class InputOpen { any_path, existence_probe };

class TextFiles {
public:
    // Blocks read at once from a regular file after its first block; the
    // next read comes when fewer than these are left ahead of the reader, so
    // that peek_line sees ahead. The lines and errors are those of reading a
    // block at a time: a failing block is never delivered in part, and its
    // error comes when the reader reaches it. A file whose reads may wait (a
    // FIFO, a device) is read one block at a time, as it arrives.
    static constexpr std::size_t read_ahead_blocks = 512;
    // A wait for a file that has nothing to read yet looks at the stop
    // request at least this often.
    static constexpr std::chrono::milliseconds wait_slice{100};

    TextFiles(FileHost& host, ReadProgress& progress) : host_(host), progress_(progress) {}
    ~TextFiles() { close_all(); }
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    // Mode "I" reads an existing file (as `input` says), "O" creates an empty
    // placeholder file; only the first letter counts, in either case. The
    // record length has no effect in these modes.
    [[nodiscard]] Status open_file(std::string_view mode, std::int16_t number, std::string_view name,
                                   std::int16_t record_length, Location location,
                                   InputOpen input = InputOpen::any_path);
    // The line is a view into the layer's own line buffer, valid until the
    // next call: reading a line needs no memory of its own.
    Result<std::string_view> read_line(std::int16_t number, Location location);
    Result<bool> end_of_file(std::int16_t number, Location location);
    // Returns the next line after the reader's and those peeked before, as
    // read_line will deliver it, from what is read already (nothing is read,
    // nothing fails); nothing when no whole line is there yet or the data has
    // ended. The view lasts until the next call.
    std::optional<std::string_view> peek_line(std::int16_t number);
    // Existence probes to come, told to the host ahead of their turns (names
    // as open_file hands them over).
    std::size_t room_ahead() { return host_.room_ahead(); }
    void expect_probe(std::string_view name) { host_.expect_probe(os_name(name, ahead_name_)); }
    [[nodiscard]] Status close_file(std::int16_t number, Location location);
    // The end of the run: every bound number closed, failures ignored.
    void close_all();

    bool bound(std::int16_t number) const { return find(number) != nullptr; }
    const DeviceErrors& device_errors() const { return device_errors_; }

private:
    enum class Mode { input, output };
    struct Record {
        bool bound = false;  // a released record stays, to be bound again with its buffer
        std::int16_t number = 0;
        FileHandle handle = no_handle;
        Mode mode = Mode::input;
        bool reads_may_wait = false;
        // The blocks read so far and not yet taken, then, at the end of the
        // data, the end-of-data mark.
        std::vector<std::uint8_t> data;
        std::size_t position = 0;  // next character to take
        std::size_t filled = 0;    // characters in data
        std::size_t ahead = 0;     // where the look ahead goes on: a line's start
        bool ended = false;        // the end-of-data mark is in data
        // The error of the block after those in data, raised when the reader gets there.
        std::optional<ErrorNumber> failed_block{};
        // A probe's: nothing is open, and its close went as this says.
        std::optional<HostStatus> closed{};
    };

    const Record* find(std::int16_t number) const;
    Record* find(std::int16_t number);
    Result<Record*> input_record(std::int16_t number, Location location);
    // Binds the record to what the host opened and reads an input file's
    // first block: the error that fails the open, if any.
    std::optional<ErrorNumber> take_opened(Record& record, std::int16_t number, Mode mode,
                                           const OpenResult& opened);
    // Binds the record to what a placeholder's probe gave: the error that
    // fails the open, if any.
    std::optional<ErrorNumber> take_probed(Record& record, std::int16_t number, const ProbeResult& probed);
    // Makes the next character to take available: reads the next blocks, or
    // raises the error of the block the reader has reached.
    Status fill(Record& record, Location location);
    // A regular file is read on while there is still a read's worth ahead.
    Status top_up(Record& record, Location location);
    // Reads `wanted` bytes after those in data; the error of a failing
    // block is kept for when the reader gets there.
    void read_blocks(Record& record, std::size_t wanted);
    struct Reads {
        std::size_t got = 0;                 // bytes delivered, also those before a failure
        std::optional<ErrorNumber> failure;  // of the read that failed
    };
    // The host's reads into data, after the bytes in it, until `wanted` bytes
    // have come, the file ends or a read fails (a regular file: one read).
    Reads read_into(Record& record, std::size_t wanted);
    // The error number of a failed host call; a device error is recorded.
    std::optional<ErrorNumber> error_of(const HostStatus& status);
    // A record no number is bound to, made when there is none.
    Record& free_record();

    FileHost& host_;
    ReadProgress& progress_;
    DeviceErrors device_errors_;
    // Every record made so far, bound or free: a run needs two at a time, so
    // opening a number after the first few costs no allocation.
    std::vector<Record> records_;
    std::array<char, max_line_length> line_{};
    std::array<char, max_line_length> ahead_line_{};  // peek_line's
    std::array<char, max_name_length> name_{};        // the name handed to the host
    std::array<char, max_name_length> ahead_name_{};
};

}  // namespace nilfile
