#include "files/text_files.hpp"

#include <optional>

namespace nilfile {

namespace {
constexpr std::uint8_t carriage_return = 13, line_feed = 10;
}

std::string os_name(std::string_view name) {
    name = name.substr(0, max_name_length);
    name = name.substr(0, name.find('\0'));
    std::string prepared(name);
    for (char& c : prepared) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return prepared;
}

void TextFiles::open_file(std::string_view mode, std::int16_t number, std::string_view name,
                          std::int16_t /*record_length*/, Location location, NameUse use) {
    // The checks run in this order; every failure leaves the number unbound.
    const char letter = mode.empty() ? '\0' : static_cast<char>(mode.front() & ~0x20);
    Mode file_mode{};
    bool empties = true;
    switch (letter) {
        case 'I':
        case 'R':  // random and binary access read the file here: neither is a text mode
        case 'B': file_mode = Mode::input; break;
        case 'O': file_mode = Mode::output; break;
        case 'A': file_mode = Mode::output; empties = false; break;
        default: raise(err::bad_file_mode, location);
    }
    if (name.empty()) raise(err::bad_file_name, location);
    if (bound(number)) raise(err::file_already_open, location);

    const std::string prepared = os_name(name);
    Record record;
    record.mode = file_mode;
    PendingDeviceError& pending = errors_.pending_device_error();
    std::optional<ErrorNumber> failure;
    if (file_mode == Mode::input) {
        failure = os_call(pending, [&] { return host_.open_existing(prepared, use, record.handle); });
        if (!failure) failure = read_block(record);
    } else if (empties) {
        failure = os_call(pending, [&] { return host_.create(prepared, use, record.handle); });
    } else {
        // Append: an existing file keeps its contents; writing would start at its end.
        failure = os_call(pending, [&] { return host_.open_existing(prepared, use, record.handle); });
        if (failure == err::file_not_found) {
            failure = os_call(pending, [&] { return host_.create(prepared, use, record.handle); });
        }
    }
    if (failure) {
        // A handle the host gave out (a device error can fail a call that
        // opened the file) is closed again: no file stays open after a failed open.
        if (record.handle != no_handle) host_.close(record.handle);
        raise(*failure, location);
    }
    records_.emplace(number, record);
}

std::optional<ErrorNumber> TextFiles::read_block(Record& record) {
    std::size_t delivered = 0;
    auto failure = os_call(errors_.pending_device_error(), [&] {
        return host_.read(record.handle, record.block.data(), block_size, delivered);
    });
    if (failure) return failure;
    // A short block ends the data: the mark follows the last byte delivered.
    if (delivered < block_size) record.block[delivered] = end_of_data;
    record.position = 0;
    return std::nullopt;
}

TextFiles::Record& TextFiles::input_record(std::int16_t number, Location location) {
    auto found = records_.find(number);
    if (found == records_.end() || found->second.mode != Mode::input) raise(err::bad_file_mode, location);
    return found->second;
}

std::uint8_t TextFiles::peek(Record& record, Location location) {
    if (record.position == block_size) {
        if (auto failure = read_block(record)) raise(*failure, location);
    }
    return record.block[record.position];
}

std::string TextFiles::read_line(std::int16_t number, Location location) {
    Record& record = input_record(number, location);
    std::string line;
    bool taken = false;
    std::uint8_t previous = 0;  // the character taken just before, stored or passed over
    // Once the line holds 255 characters the rest of it is passed over.
    auto store = [&](std::uint8_t c) {
        if (line.size() < max_line_length) line.push_back(static_cast<char>(c));
    };
    for (;;) {
        const std::uint8_t c = peek(record, location);
        if (c == end_of_data) {
            if (!taken) raise(err::input_past_end, location);
            return line;
        }
        ++record.position;
        const bool after_line_feed = taken && previous == line_feed;
        taken = true;
        previous = c;
        if (c == carriage_return && !after_line_feed) break;
        store(c);
    }
    // The line feeds after the line's end belong to it.
    while (peek(record, location) == line_feed) ++record.position;
    return line;
}

bool TextFiles::end_of_file(std::int16_t number, Location location) {
    Record& record = input_record(number, location);
    return peek(record, location) == end_of_data;
}

void TextFiles::close_file(std::int16_t number, Location location) {
    auto found = records_.find(number);
    if (found == records_.end()) return;
    const FileHandle handle = found->second.handle;
    records_.erase(found);
    auto failure = os_call(errors_.pending_device_error(), [&] { return host_.close(handle); });
    if (failure) raise(*failure, location);
}

void TextFiles::close_all() {
    for (auto& [number, record] : records_) host_.close(record.handle);
    records_.clear();
}

}  // namespace nilfile
