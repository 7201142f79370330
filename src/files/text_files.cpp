#include "files/text_files.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "files/ascii.hpp"

namespace nilfile {

namespace {
constexpr std::uint8_t carriage_return = 13, line_feed = 10;
}

std::string_view os_name(std::string_view name, std::array<char, max_name_length>& room) {
    name = name.substr(0, max_name_length);
    std::size_t length = 0;
    for (const char c : name) {
        if (c == '\0') break;
        room[length++] = to_capital(c);
    }
    return {room.data(), length};
}

namespace {

// One line as it is taken, possibly over several reads.
struct LineScan {
    std::size_t length = 0;     // characters stored
    bool taken = false;         // a character of the line has been taken
    std::uint8_t previous = 0;  // the character taken last, stored or passed over
    bool ended = false;         // its carriage return is taken; line feeds after it go with it
};

enum class LineEnd { not_yet, carriage_return, data_end };

// Takes the run of ordinary characters from `at` (up to the next carriage
// return or end-of-data character, or `end`), storing what fits in `line`.
void take_run(const std::uint8_t* data, std::size_t& at, std::size_t end, LineScan& scan,
              std::array<char, max_line_length>& line) {
    const std::size_t run_start = at;
    const void* cr = std::memchr(data + at, carriage_return, end - at);
    const std::size_t until =
        cr == nullptr ? end : static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - data);
    const void* eod = std::memchr(data + at, end_of_data, until - at);
    at = eod == nullptr ? until : static_cast<std::size_t>(static_cast<const std::uint8_t*>(eod) - data);
    if (at == run_start) return;
    const std::size_t stored = std::min(at - run_start, line.size() - scan.length);
    std::memcpy(line.data() + scan.length, data + run_start, stored);
    scan.length += stored;
    scan.taken = true;
    scan.previous = data[at - 1];
}

// Takes a carriage return: it ends the line, except right after a line
// feed, where it is a character of the line (stored while there is room).
void take_carriage_return(LineScan& scan, std::array<char, max_line_length>& line) {
    const bool after_line_feed = scan.taken && scan.previous == line_feed;
    scan.taken = true;
    scan.previous = carriage_return;
    if (!after_line_feed) {
        scan.ended = true;
    } else if (scan.length < line.size()) {
        line[scan.length++] = static_cast<char>(carriage_return);
    }
}

// The line rules, for read_line and peek_line alike. Takes characters from
// data[at, end) into `line`: a carriage return ends the line, except right
// after a line feed, and the line feeds after it are taken with it; the end
// of the data ends the line without being taken. Once 255 characters are
// stored the rest of the line is passed over. Returns how the line ended,
// with `at` on the first character after it, or not_yet with `at` at `end`.
LineEnd scan_line(const std::uint8_t* data, std::size_t& at, std::size_t end, LineScan& scan,
                  std::array<char, max_line_length>& line) {
    while (at < end) {
        if (scan.ended) {
            if (data[at] != line_feed) return LineEnd::carriage_return;
            ++at;
            continue;
        }
        take_run(data, at, end, scan, line);
        if (at == end) break;
        if (data[at] == end_of_data) return LineEnd::data_end;
        take_carriage_return(scan, line);
        ++at;
    }
    return LineEnd::not_yet;
}

}  // namespace

std::optional<ErrorNumber> TextFiles::error_of(const HostStatus& status) {
    // A call given up on a stop request: the run ends as the stop request says.
    if (status.given_up) progress_.act_on_stop_request_if_pending();
    // A device error decides, also when the call itself went through.
    if (status.device_error) {
        device_errors_.record(*status.device_error);
        return error_for_device_code(status.device_error->error_code);
    }
    if (status.failed) return error_for_os_code(status.code);
    return std::nullopt;
}

const TextFiles::Record* TextFiles::find(std::int16_t number) const {
    for (const Record& record : records_)
        if (record.bound && record.number == number) return &record;
    return nullptr;
}

TextFiles::Record* TextFiles::find(std::int16_t number) {
    return const_cast<Record*>(static_cast<const TextFiles*>(this)->find(number));
}

Status TextFiles::open_file(std::string_view mode, std::int16_t number, std::string_view name,
                            std::int16_t /*record_length*/, Location location, InputOpen input) {
    // The checks run in this order; every failure leaves the number unbound.
    const char letter = mode.empty() ? '\0' : static_cast<char>(mode.front() & ~0x20);
    if (letter != 'I' && letter != 'O') return Failure{err::bad_file_mode, location};
    const Mode file_mode = letter == 'I' ? Mode::input : Mode::output;
    if (name.empty()) return Failure{err::bad_file_name, location};
    if (bound(number)) return Failure{err::file_already_open, location};

    const std::string_view prepared = os_name(name, name_);
    Record* free = nullptr;
    try {
        free = &free_record();
    } catch (const std::bad_alloc&) {
        return Failure{err::out_of_string_space, location};
    }
    Record& record = *free;
    const bool probe = file_mode == Mode::input && input == InputOpen::existence_probe;
    if (const std::optional<ErrorNumber> failure =
            probe ? take_probed(record, number, host_.probe_placeholder(prepared))
                  : take_opened(record, number, file_mode,
                                file_mode == Mode::output ? host_.create_placeholder(prepared)
                                                          : host_.open_existing(prepared))) {
        // A handle the host gave out (a device error can fail a call that
        // opened the file) is closed again: no file stays open after a failed open.
        record.bound = false;
        if (record.handle != no_handle) host_.close(record.handle);
        return Failure{*failure, location};
    }
    record.bound = true;
    return std::nullopt;
}

std::optional<ErrorNumber> TextFiles::take_opened(Record& record, std::int16_t number, Mode mode,
                                                  const OpenResult& opened) {
    // Bound while its first block is read: should a stop request end the run
    // during that read, the end of the run closes the file. The room read
    // into is kept from the record's last use.
    record = Record{.bound = opened.handle != no_handle,
                    .number = number,
                    .handle = opened.handle,
                    .mode = mode,
                    .reads_may_wait = opened.reads_may_wait,
                    .data = std::move(record.data)};
    if (std::optional<ErrorNumber> failure = error_of(opened.status)) return failure;
    if (mode == Mode::output) return std::nullopt;
    // The first block is read now; a failure here fails the open.
    try {
        read_blocks(record, block_size);
    } catch (const std::bad_alloc&) {
        return err::out_of_string_space;
    }
    if (record.filled == 0 && record.failed_block) return record.failed_block;
    return std::nullopt;
}

std::optional<ErrorNumber> TextFiles::take_probed(Record& record, std::int16_t number,
                                                  const ProbeResult& probed) {
    record = Record{.number = number, .data = std::move(record.data), .closed = probed.closed};
    if (std::optional<ErrorNumber> failure = error_of(probed.status)) return failure;
    // The first block is all that a probe delivers: the data end after it.
    try {
        record.data.resize(std::max(record.data.size(), block_size + 1));
    } catch (const std::bad_alloc&) {
        return err::out_of_string_space;
    }
    record.filled = std::min(probed.size, block_size);
    std::copy_n(probed.block.begin(), record.filled, record.data.begin());
    record.data[record.filled++] = end_of_data;
    record.ended = true;
    return std::nullopt;
}

TextFiles::Record& TextFiles::free_record() {
    for (Record& record : records_)
        if (!record.bound) return record;
    return records_.emplace_back();
}

void TextFiles::read_blocks(Record& record, std::size_t wanted) {
    const std::size_t needed = record.filled + wanted + 1;
    // A regular file's room is taken whole at its first read after the open:
    // what is left ahead of the reader, a read, and the mark.
    const std::size_t whole = 2 * block_size * read_ahead_blocks + 1;
    if (record.data.size() < needed)
        record.data.resize(record.reads_may_wait || wanted == block_size ? needed : std::max(needed, whole));
    const Reads reads = read_into(record, wanted);
    if (reads.failure) {
        // The blocks before the failing one are delivered; the failing block,
        // the one the call's last byte went into, is not, and its error comes
        // when the reader reaches it.
        record.filled += reads.got == 0 ? 0 : (reads.got - 1) / block_size * block_size;
        record.failed_block = reads.failure;
        return;
    }
    record.filled += reads.got;
    // A short read ends the data: the mark follows the last byte delivered.
    if (reads.got < wanted) {
        record.data[record.filled++] = end_of_data;
        record.ended = true;
    }
}

TextFiles::Reads TextFiles::read_into(Record& record, std::size_t wanted) {
    std::uint8_t* const room = record.data.data() + record.filled;
    Reads reads;
    while (reads.got < wanted) {
        if (record.reads_may_wait) {
            // This read can wait for ever: the operator sees the screen, and
            // a stop request ends the wait.
            progress_.act_on_stop_request_if_pending();
            progress_.before_wait();
        }
        const ReadResult read = host_.read(record.handle, std::span(room + reads.got, wanted - reads.got));
        reads.got += std::min(read.delivered, wanted - reads.got);
        if ((reads.failure = error_of(read.status))) break;
        if (read.would_block) {
            host_.wait_readable(record.handle, wait_slice);
            continue;
        }
        // A regular file fills the buffer unless it ends; a FIFO or device
        // delivers what it has, and 0 at its end.
        if (read.delivered == 0 || !record.reads_may_wait) break;
    }
    return reads;
}

Status TextFiles::fill(Record& record, Location location) {
    // Every read either delivers, fails or ends the data with the mark,
    // which is never taken: the loop makes progress each time round.
    while (record.position == record.filled) {
        if (record.failed_block) {
            const ErrorNumber number = *record.failed_block;
            record.failed_block.reset();
            record.position = record.filled = record.ahead = 0;
            return Failure{number, location};
        }
        if (const Status failed = top_up(record, location)) return failed;
    }
    return std::nullopt;
}

Status TextFiles::top_up(Record& record, Location location) {
    const std::size_t left = record.filled - record.position;
    const bool stream = record.reads_may_wait;
    if (record.ended || record.failed_block || (stream && left > 0) ||
        (!stream && left >= block_size * read_ahead_blocks))
        return std::nullopt;
    progress_.act_on_stop_request_if_pending();
    progress_.between_blocks();
    // What is left moves to the front, and the next blocks come after it.
    std::memmove(record.data.data(), record.data.data() + record.position, left);
    record.ahead = record.ahead > record.position ? record.ahead - record.position : 0;
    record.filled = left;
    record.position = 0;
    try {
        read_blocks(record, stream ? block_size : block_size * read_ahead_blocks);
    } catch (const std::bad_alloc&) {
        return Failure{err::out_of_string_space, location};
    }
    return std::nullopt;
}

Result<TextFiles::Record*> TextFiles::input_record(std::int16_t number, Location location) {
    Record* record = find(number);
    if (record == nullptr || record->mode != Mode::input) return Failure{err::bad_file_mode, location};
    return record;
}

Result<std::string_view> TextFiles::read_line(std::int16_t number, Location location) {
    const Result<Record*> found = input_record(number, location);
    if (found.failed()) return found.failure();
    Record& record = *found.value();
    if (const Status failed = top_up(record, location)) return *failed;
    LineScan scan;
    for (;;) {
        if (record.position == record.filled) {
            if (const Status failed = fill(record, location)) return *failed;
        }
        const LineEnd end = scan_line(record.data.data(), record.position, record.filled, scan, line_);
        if (end == LineEnd::not_yet) continue;
        // The end of the data ends the line without being taken; before any
        // character of the line, there is no line. Nothing after it is ever
        // delivered, so nothing more is read.
        if (end == LineEnd::data_end) record.ended = true;
        if (end == LineEnd::data_end && !scan.taken) return Failure{err::input_past_end, location};
        return std::string_view(line_.data(), scan.length);
    }
}

std::optional<std::string_view> TextFiles::peek_line(std::int16_t number) {
    Record* record = find(number);
    if (record == nullptr || record->mode != Mode::input) return std::nullopt;
    std::size_t at = std::max(record->ahead, record->position);
    LineScan scan;
    const LineEnd end = scan_line(record->data.data(), at, record->filled, scan, ahead_line_);
    if (end == LineEnd::not_yet || (end == LineEnd::data_end && !scan.taken)) return std::nullopt;
    record->ahead = at;
    return std::string_view(ahead_line_.data(), scan.length);
}

Result<bool> TextFiles::end_of_file(std::int16_t number, Location location) {
    const Result<Record*> found = input_record(number, location);
    if (found.failed()) return found.failure();
    Record& record = *found.value();
    if (record.position == record.filled) {
        if (const Status failed = fill(record, location)) return *failed;
    }
    if (record.data[record.position] != end_of_data) return false;
    record.ended = true;
    return true;
}

Status TextFiles::close_file(std::int16_t number, Location location) {
    Record* record = find(number);
    if (record == nullptr) return std::nullopt;
    // The number is released first: a failed close still releases it.
    record->bound = false;
    const HostStatus closed = record->closed ? *record->closed : host_.close(record->handle);
    if (const auto failure = error_of(closed)) return Failure{*failure, location};
    return std::nullopt;
}

void TextFiles::close_all() {
    for (Record& record : records_) {
        if (!record.bound) continue;
        record.bound = false;
        if (!record.closed) host_.close(record.handle);
    }
}

}  // namespace nilfile
