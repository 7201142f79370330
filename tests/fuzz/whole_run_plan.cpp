/*
 * Turns the bytes of a fuzz input into one complete RunPlan. plan_run takes the fields in a fixed
 * order, and its helpers draw on the same FuzzInput one after another, so the order of the reads
 * is the format of the input. Values are mostly picked by remainder or by single bits, which keeps
 * table indexes in range whatever the byte. Listing lines, existing entries and failures by name
 * go through pool_choice and one small pool, so they can meet on the same file within a run.
 */
#include "fuzz/whole_run_plan.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string_view>

#include "files/text_files.hpp"

namespace nilfile::fuzz {

namespace {

using Call = testing::FakeFileHost::Call;

// The files the listing's lines name: a name field and an extension field.
struct PoolName {
    std::string_view name, extension;
};
constexpr std::array<PoolName, 8> name_pool = {{{"LETTERS", "TXT"},
                                                {"NOTES", ""},
                                                {"A", "B"},
                                                {"GAMELIST", "DAT"},
                                                {"READ", "ME"},
                                                {"x", ""},
                                                {"lower", "txt"},
                                                {"TWO BLK", "Z Z"}}};

enum class Form { directory_command, dotted };

// Text already longer than the width comes back whole, never cut.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

std::string file_line(const PoolName& file, Form form) {
    // Fixed columns: the name fills 8, one blank follows, the extension fills 3. "A" with "B"
    // gives A, eight blanks, B and two blanks.
    if (form == Form::directory_command)
        return padded(file.name, 8) + " " + padded(file.extension, 3) + "     1234   1-02-91   3:45p";
    // The dot is written even when the extension is empty: "NOTES" gives "NOTES." and then the
    // size.
    return std::string(file.name) + "." + std::string(file.extension) + "    1024  1-02-91  uploaded";
}

// The placeholder's name as the host is handed it, for the line above.
std::string host_name(const PoolName& file, Form form) {
    // The forms differ only before the dot. For "A" with "B", os_name gets A, seven blanks and ".B
    // " from a directory line, but "A.B  " from a dotted one; the extension is padded in both.
    const std::string before_dot =
        form == Form::directory_command ? padded(file.name, 8) : std::string(file.name);
    std::array<char, max_name_length> room;
    return std::string(os_name(before_dot + "." + padded(file.extension, 3), room));
}

// The reference points into name_pool, which lives as long as the program, so a choice may be
// returned and kept.
struct PoolChoice {
    const PoolName& file;
    Form form;
};
PoolChoice pool_choice(std::uint8_t choice) {
    // The lowest bit picks the form and the three above it the name. 5 is binary 101: index 2, "A"
    // with "B", dotted. The values 0 to 15 thus reach each name in each form once.
    return {name_pool[(choice >> 1) % name_pool.size()],
            (choice & 1) != 0 ? Form::dotted : Form::directory_command};
}

const std::array<std::string, 10> answers_typed = {
    "L", "list.txt", "", "   L", "\"L\" x", "L,X", "C:L", "..\\LISTS\\SUB.LST", "l", std::string(100, 'N')};

constexpr std::array<std::uint16_t, 15> dos_codes = {2, 3, 4, 5, 8, 15, 17, 31, 0, 1, 6, 16, 18, 99, 65535};

// Eight characters each, none of them a control byte: the device-error line
// prints the name, and it must not move the output.
constexpr std::array<std::string_view, 4> device_names = {"COM1    ", "PRN     ", "LPT1    ",
                                                          "\xb0\xb1  X   "};

std::vector<Key> answer(FuzzInput& input) {
    const int choice = input.byte();
    std::vector<Key> keys;
    // 200 of the 256 values type a ready answer with Enter, 20 values for each of the ten. The
    // rest type raw keys.
    if (choice < 200) {
        for (const char c : answers_typed[choice % answers_typed.size()]) keys.push_back(testing::key(c));
        keys.push_back(testing::key('\r'));
        return keys;
    }
    for (int n = input.number(0, 31); n > 0; --n) {
        const std::uint8_t b = input.byte();
        // 0xFF costs a second byte, the scan code, so a run of n keys may use up to 2n bytes.
        keys.push_back(b == 0xFF ? testing::extended_key(input.byte()) : Key{b, 0});
    }
    // Now and then the keys run out before Enter, as a keyboard that is gone.
    if (choice % 2 == 0) keys.push_back(testing::key('\r'));
    return keys;
}

std::string line(FuzzInput& input) {
    // Kinds 0 and 9 both give a directory line, which makes it twice as likely as the others. An
    // input that has run out reads as kind 0 and names the pool's first file.
    switch (input.byte() % 10) {
        case 0:
        case 9: {
            const PoolChoice file = pool_choice(input.byte());
            return file_line(file.file, Form::directory_command);
        }
        case 1: return file_line(pool_choice(input.byte()).file, Form::dotted);
        case 2: return padded(pool_choice(input.byte()).file.name, 13) + "<DIR>      1-02-91   3:45p";
        case 3: return "..           <DIR>      1-02-91   3:45p";
        case 4: return ".            <DIR>      1-02-91   3:45p";
        case 5: {
            constexpr std::array<std::string_view, 3> headers = {" Volume in drive A is UPLOADS",
                                                                 " Directory of  A:\\FILES", ""};
            return std::string(headers[input.byte() % headers.size()]);
        }
        case 6: return "        3 file(s)     20480 bytes free";
        case 7: {
            // Raw bytes may hold line ends of their own, so one line here can become several in
            // the listing.
            const auto bytes = input.take(static_cast<std::size_t>(input.number(0, 40)));
            return std::string(bytes.begin(), bytes.end());
        }
        default: return ".PROFILE     300   1-02-91   3:45p";
    }
}

std::string line_end(FuzzInput& input) {
    // The empty end joins a line to the one after it, and "\x1a" puts the DOS end-of-file
    // character before the line end, in mid-listing.
    constexpr std::array<std::string_view, 6> ends = {"\r\n", "\r", "\n", "\r\n\n", "", "\x1a\r\n"};
    return std::string(ends[input.byte() % ends.size()]);
}

testing::InjectedFailure injected_failure(FuzzInput& input) {
    testing::InjectedFailure failure;
    const std::uint8_t code = input.byte();
    // With the top bit set no DOS code is given, which leaves room for failures made of device
    // errors alone. Otherwise the code goes by remainder: 16 picks index 1, code 3.
    if ((code & 0x80) == 0) failure.os_code = dos_codes[code % dos_codes.size()];
    for (int n = input.number(0, 2); n > 0; --n) {
        const std::uint8_t device = input.byte();
        // One byte holds a whole device error: the low four bits are its code, bits 4 and 5 the
        // index, the top bit a character device instead of a disk. 0x93 is error 3 on
        // device_names[1], "PRN".
        const auto error_code = static_cast<std::uint8_t>(device & 0x0F);
        const auto which = static_cast<std::uint8_t>((device >> 4) & 3);
        failure.device_errors.push_back((device & 0x80) != 0
                                            ? testing::character_device_error(error_code, device_names[which])
                                            : testing::disk_error(error_code, which));
    }
    // Top bit set and no device errors drawn would leave a failure with nothing in it, so it gets
    // code 2.
    if (!failure.os_code && failure.device_errors.empty()) failure.os_code = 2;
    failure.after = input.number(0, 3);
    return failure;
}

// The listing's lines, each with its line end.
std::string listing(FuzzInput& input) {
    std::string text;
    for (int n = input.number(0, 40); n > 0; --n) {
        text += line(input);
        text += line_end(input);
    }
    return text;
}

// The listing cut into the steps a stream serves it in, an empty step now
// and then; what the steps leave of it comes last.
std::deque<std::optional<std::string>> stream_steps(FuzzInput& input, std::string_view rest) {
    std::deque<std::optional<std::string>> steps;
    for (int n = input.number(0, 8); n > 0; --n) {
        const std::size_t size = input.byte();
        if (size == 0) {
            steps.emplace_back(std::nullopt);
            continue;
        }
        // Each step is a copy, so the steps don't depend on the listing's storage. A 10-byte
        // listing with sizes 4, 0 and 9 gives 4 bytes, an empty optional and 6 bytes. Once nothing
        // is left, a nonzero size adds an empty string, which is not the same as the empty
        // optional.
        steps.emplace_back(std::string(rest.substr(0, size)));
        // remove_prefix must not go past the end of the view, hence the smaller of the two.
        rest.remove_prefix(std::min(size, rest.size()));
    }
    if (!rest.empty()) steps.emplace_back(std::string(rest));
    return steps;
}

// The files and directories that exist before the run, under names of the pool.
void existing_entries(FuzzInput& input, RunPlan& plan) {
    for (int n = input.number(0, 6); n > 0; --n) {
        const PoolChoice file = pool_choice(input.byte());
        const std::string name = host_name(file.file, file.form);
        // One value in four makes a directory, which takes no contents from the input.
        if (input.byte() % 4 == 3) {
            plan.directories.insert(name);
            continue;
        }
        const auto contents = input.take(static_cast<std::size_t>(input.byte()) * 2);
        // A name drawn twice keeps the contents drawn last. The same name may also stand among the
        // directories, as the two sets are not compared.
        plan.files[name] = std::string(contents.begin(), contents.end());
    }
}

std::vector<RunPlan::Failure> failures(FuzzInput& input) {
    std::vector<RunPlan::Failure> all;
    for (int n = input.number(0, 4); n > 0; --n) {
        RunPlan::Failure failure;
        failure.call = static_cast<Call>(input.byte() % 4);
        const int target = input.number(0, 16);
        // Targets 0 to 15 cover the pool's names in both forms; 16 is the one value left for the
        // listing, which needs no name.
        failure.on_listing = target == 16;
        if (!failure.on_listing) {
            const PoolChoice file = pool_choice(static_cast<std::uint8_t>(target));
            failure.name = host_name(file.file, file.form);
        }
        failure.failure = injected_failure(input);
        all.push_back(std::move(failure));
    }
    return all;
}

}  // namespace

RunPlan plan_run(FuzzInput& input) {
    RunPlan plan;
    const std::uint8_t flags = input.byte();
    // Two bits give 0 to 3, and Listing has four values, so the cast is in range for any byte.
    plan.listing_kind = static_cast<RunPlan::Listing>(flags & 3);
    plan.key_ends_pause = (flags & 4) == 0;
    plan.answer_keys = answer(input);
    plan.listing = listing(input);
    // The listing must be made before it can be cut into steps. Other kinds read no step bytes
    // here, so the same input bytes then go to the existing entries.
    if (plan.listing_kind == RunPlan::Listing::stream) plan.stream_steps = stream_steps(input, plan.listing);
    existing_entries(input, plan);
    plan.failures = failures(input);

    const int look = input.byte();
    // Early looks are the pause's first poll and the prompt's key waits; later
    // ones reach into a credit pause that no key ends.
    plan.stop_at_look = look < 128 ? look : (look - 127) * 80;
    plan.stop_at_call = input.byte();
    plan.stop_at_wait = input.byte();
    return plan;
}

}  // namespace nilfile::fuzz
