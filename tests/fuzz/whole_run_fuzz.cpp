// Fuzz target: the whole run in-process with fake hosts: any listing (lines
// of the directory command's form and the dotted form, summary lines, any
// bytes), served as a file or a stream that makes the reader wait, existing
// files and directories, typed keys, stop requests at chosen moments, and DOS
// codes and device errors injected into chosen file calls (see
// whole_run_plan.hpp for how the input says all that).
//
// The run is judged by the log of its file calls (recording_file_host.hpp)
// and by the screen it leaves. Properties:
// - The run ends, no exception escapes execute(), the display is handed
//   back and every file handle is closed.
// - The first failure of a call that the rules do not send to a handler ends
//   the run with the final error report of its error number and location,
//   written last: a failed create (650), a failed close of a placeholder
//   (615) or of the listing (749). A failed open of the listing (the
//   reads of its first block included, several for a FIFO or device) shows
//   its report line (not found for 53, the device-error line otherwise), the
//   farewell, and then the report (187), unless a stop request ends the run
//   in that handler. A failed probe goes to the create handler: the next file
//   call is the create of that name, unless a stop request ends the run.
// - Without such a failure the run ends normally (the farewell last), by a
//   stop request, or with a report that something explains: a failed read of
//   the listing (it reads ahead of the reader, and the failure comes when the
//   reader gets to the block), reading past the end in the header skip (62 at 203), or an
//   empty answer (64 at 187, after the listing-open report).
// - Every create follows a failed probe of the same name; every "Creating"
//   line names a file the host now has, every "Skipped" line one that existed
//   before its probe; no existing file's contents change.
// - The title stays on row 25 at column 30 once shown, unless the listing
//   holds code 12 (which clears the screen when printed).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run.hpp"
#include "app/texts.hpp"
#include "files/text_files.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/printable.hpp"
#include "fuzz/property.hpp"
#include "fuzz/recording_file_host.hpp"
#include "fuzz/whole_run_plan.hpp"
#include "support/fake_hosts.hpp"

namespace {

using nilfile::ErrorNumber;
using nilfile::HostStatus;
using nilfile::Location;
using nilfile::fuzz::check;
using nilfile::fuzz::HostCall;
using nilfile::fuzz::printable;
using nilfile::fuzz::RunPlan;
using Kind = HostCall::Kind;

// The error numbers of failed calls, from the tables of DOS codes and of
// device error codes; every code not listed is 51.
constexpr std::pair<int, ErrorNumber> dos_code_errors[] = {{2, 53}, {15, 53}, {18, 53}, {3, 76}, {4, 67},
                                                           {5, 75}, {16, 75}, {8, 7},   {17, 74}};
constexpr std::pair<int, ErrorNumber> device_code_errors[] = {
    {0, 70}, {1, 57}, {12, 57}, {2, 71}, {4, 72}, {6, 72}, {7, 72}, {8, 72}, {10, 72}, {11, 72}, {9, 27}};

ErrorNumber error_number_of(const HostStatus& status) {
    const bool device = status.device_error.has_value();
    const int code = device ? status.device_error->error_code & 0x0F : status.code;
    using Table = std::span<const std::pair<int, ErrorNumber>>;
    for (const auto& [listed, number] : device ? Table(device_code_errors) : Table(dos_code_errors))
        if (listed == code) return number;
    return 51;
}

std::string numeric_field(int value) {
    std::string field(value < 0 ? "-" : " ");
    return field.append(std::to_string(value < 0 ? -value : value)).append(" ");
}

std::string right_trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

constexpr Location at_listing_open = 187, at_create = 650, at_close_entry = 615, at_close_listing = 749;
const std::vector<Location> at_listing_reads = {203, 327, 343};

// What a call was to the run.
enum class Role {
    listing_open,
    listing_read,
    probe,
    create,
    close_entry,
    close_listing,
    cleanup,
    wait,
    after_the_end,
    other
};

// Reads the calls of a run in their order and tells what each was to the run.
class RoleReader {
public:
    Role role_of(const HostCall& call, const HostCall* before) {
        if (call.after_the_end) return Role::after_the_end;
        switch (call.kind) {
            case Kind::open:
                listing_ = call.handle;
                first_block_left_ = nilfile::block_size;
                listing_streams_ = call.reads_may_wait;
                return Role::listing_open;
            case Kind::probe: probes_.push_back(call.handle); return Role::probe;
            case Kind::create: return Role::create;
            case Kind::wait: return Role::wait;
            case Kind::read: return read_role(call);
            case Kind::close: return close_role(call, before);
        }
        return Role::other;
    }

private:
    Role read_role(const HostCall& call) {
        if (call.handle == listing_) {
            // The first block is read by the open; later blocks by the scanner.
            const Role role = first_block_left_ > 0 ? Role::listing_open : Role::listing_read;
            first_block_left_ -= std::min(call.delivered, first_block_left_);
            const bool block_goes_on =
                listing_streams_ && !call.failed() && (call.delivered > 0 || call.would_block);
            if (!block_goes_on) first_block_left_ = 0;
            return role;
        }
        const auto probe = std::find(probes_.begin(), probes_.end(), call.handle);
        if (probe == probes_.end()) return Role::other;
        probes_.erase(probe);
        return Role::probe;
    }
    Role close_role(const HostCall& call, const HostCall* before) const {
        // An open that failed with its file open closes it again at once,
        // with nothing printed in between.
        if (before != nullptr && before->handle == call.handle && before->failed() &&
            before->screen_version == call.screen_version && before->kind != Kind::close)
            return Role::cleanup;
        return call.handle == listing_ ? Role::close_listing : Role::close_entry;
    }

    nilfile::FileHandle listing_ = nilfile::no_handle;
    // The open reads the listing's first block itself: a regular file's in one
    // read, a FIFO's or device's by continued short reads, until the block is
    // full, the data ends or a read fails.
    std::size_t first_block_left_ = 0;
    bool listing_streams_ = false;
    std::vector<nilfile::FileHandle> probes_;  // probes whose first block is still to be read
};

std::vector<Role> roles_of(const std::vector<HostCall>& calls) {
    RoleReader reader;
    std::vector<Role> roles;
    for (std::size_t i = 0; i < calls.size(); ++i)
        roles.push_back(reader.role_of(calls[i], i > 0 ? &calls[i - 1] : nullptr));
    return roles;
}

const char* role_name(Role role) {
    switch (role) {
        case Role::listing_open: return "listing open";
        case Role::listing_read: return "listing read";
        case Role::probe: return "probe";
        case Role::create: return "create";
        case Role::close_entry: return "close of the entry";
        case Role::close_listing: return "close of the listing";
        case Role::cleanup: return "close after a failed open";
        case Role::wait: return "wait";
        case Role::after_the_end: return "after the end";
        default: return "other";
    }
}

// The final error report the run must end with, or may end with: the error
// number and the locations it may be reported at.
struct Report {
    ErrorNumber number = 0;
    std::vector<Location> locations;
};

class JudgedRun {
public:
    explicit JudgedRun(const RunPlan& plan) : plan_(plan) {
        fake_.files = plan.files;
        fake_.directories = plan.directories;
        for (const RunPlan::Failure& failure : plan.failures)
            if (!failure.on_listing) fake_.fail(failure.call, failure.name, failure.failure);
        take_snapshot();
        note_what_the_input_does();
        files_.on_listing_open = [this](const std::string& name) { serve_listing(name); };
        raise_stop_requests_as_planned();
        if (plan.key_ends_pause) keyboard_.queue.push_back(nilfile::testing::key('x'));
        keyboard_.at_prompt.assign(plan.answer_keys.begin(), plan.answer_keys.end());
        files_.watch(run_);
    }

    void execute() {
        try {
            run_.execute();
        } catch (...) {
            nilfile::fuzz::property_failed("an exception escaped execute()\n" + log());
        }
    }

    void judge() {
        check(display_.restored, [&] { return "the display was not handed back\n" + log(); });
        roles_ = roles_of(files_.calls());
        check(fake_.open_handles() == 0,
              [&] { return std::to_string(fake_.open_handles()) + " file handles left open\n" + log(); });
        for (std::size_t i = 0; i < roles_.size(); ++i) {
            check(roles_[i] != Role::after_the_end || files_.calls()[i].kind == Kind::close, [&] {
                return "file call " + std::to_string(i + 1) + " came after the end of the run\n" + log();
            });
        }
        ends_as_the_failures_say();
        stop_requests_end_the_run();
        creates_follow_failed_probes();
        files_keep_their_contents();
        if (!moves_output_ && !typed_entry_words_) entry_lines_match_the_files();
        title_stays("at the end");
    }

    // The file calls with what they were to the run, and the screen.
    std::string log() const {
        std::string text = "file calls:\n";
        const std::vector<HostCall>& calls = files_.calls();
        const std::vector<Role> roles = roles_.size() == calls.size() ? roles_ : roles_of(calls);
        constexpr const char* kinds[] = {"open", "probe", "create", "read", "wait", "close"};
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const HostCall& call = calls[i];
            text += "  " + std::to_string(i + 1) + ". " + kinds[static_cast<int>(call.kind)] + " \"" +
                    printable(call.name) + "\" (" + role_name(roles[i]) + ")";
            if (call.kind == Kind::read)
                text += " " + std::to_string(call.delivered) + " of " + std::to_string(call.asked);
            if (call.failed()) text += " failed: error " + std::to_string(error_number_of(call.status));
            text += "\n";
        }
        text += "listing name \"" + printable(run_.variables().listing_name) + "\", " +
                (stopped() ? "stopped" : "not stopped") + "; the screen, ending at row " +
                std::to_string(display_.restored_cursor.row) + " column " +
                std::to_string(display_.restored_cursor.column) + ":\n";
        for (int r = 1; r <= 25; ++r)
            text += "  |" + printable(right_trimmed(run_.screen().row_text(r))) + "\n";
        return text;
    }

private:
    void serve_listing(const std::string& name) {
        switch (plan_.listing_kind) {
            case RunPlan::Listing::regular: fake_.files[name] = plan_.listing; break;
            case RunPlan::Listing::stream: fake_.streams[name] = plan_.stream_steps; break;
            case RunPlan::Listing::directory: fake_.directories.insert(name); break;
            case RunPlan::Listing::missing: break;
        }
        for (const RunPlan::Failure& failure : plan_.failures)
            if (failure.on_listing) fake_.fail(failure.call, name, failure.failure);
        take_snapshot();
    }

    // What the listing's bytes and the typed keys do to what the screen can tell.
    void note_what_the_input_does() {
        for (const char c : plan_.listing) {
            if (c == 12) clears_screen_ = true;
            // Bytes that move the output position or leave no glyph: rows
            // may then be written over, and names read back differently.
            if (c == 7 || (c >= 9 && c <= 12) || (c >= 28 && c <= 31)) moves_output_ = true;
        }
        for (const nilfile::Key& key : plan_.answer_keys)
            if (key.code == 'g' || key.code == 'k') typed_entry_words_ = true;
    }

    // The stop requests at the file call, the look at the keyboard and the
    // wait for a file that the plan names; the title is checked at every call.
    void raise_stop_requests_as_planned() {
        files_.on_call = [this](std::size_t calls) {
            if (static_cast<int>(calls) + 1 == plan_.stop_at_call) {
                keyboard_.stop = true;
                stop_raised_at_call_ = calls;
            }
            title_stays("at file call " + std::to_string(calls + 1));
        };
        keyboard_.on_look = [this](nilfile::testing::FakeKeyboard& keyboard) {
            if (++looks_ != plan_.stop_at_look) return;
            keyboard.stop = true;
            stop_raised_at_a_look_ = true;
        };
        fake_.on_wait = [this](nilfile::testing::FakeFileHost&) {
            if (++waits_ != plan_.stop_at_wait) return;
            keyboard_.stop = true;
            stop_raised_while_waiting_ = true;
        };
    }

    void take_snapshot() {
        files_before_ = fake_.files;
        names_before_.clear();
        for (const auto& [name, contents] : fake_.files) names_before_.push_back(name);
        for (const auto& [name, steps] : fake_.streams) names_before_.push_back(name);
        names_before_.insert(names_before_.end(), fake_.directories.begin(), fake_.directories.end());
    }

    bool stopped() const { return keyboard_.discards > 0; }

    // The report on the row the run ended on, written last: its number and location.
    std::optional<std::pair<int, int>> final_report() const {
        const nilfile::CursorState end = display_.restored_cursor;
        const std::string text =
            run_.screen().row_text(end.row).substr(0, static_cast<std::size_t>(end.column - 1));
        const std::string_view head = "Error", middle = " at pgm-ctr:";
        const std::size_t at = text.find(middle);
        if (!text.starts_with(head) || at == std::string::npos) return std::nullopt;
        const auto number = field_value(text.substr(head.size(), at - head.size()));
        const auto location = field_value(text.substr(at + middle.size()));
        if (!number || !location) return std::nullopt;
        return std::make_pair(*number, *location);
    }
    // The value of a numeric field (sign position, digits, a blank), if it is one.
    static std::optional<int> field_value(const std::string& field) {
        if (field.size() < 3 || field.size() > 8 || (field.front() != ' ' && field.front() != '-') ||
            field.back() != ' ')
            return std::nullopt;
        const std::string digits = field.substr(1, field.size() - 2);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const int value = std::stoi(digits);
        if (numeric_field(field.front() == '-' ? -value : value) != field) return std::nullopt;
        return field.front() == '-' ? -value : value;
    }

    std::string row(int r) const { return r >= 1 && r <= 25 ? right_trimmed(run_.screen().row_text(r)) : ""; }

    void ends_with_report(const Report& expected, const std::string& why) const {
        const auto shown = final_report();
        const bool matches = shown && shown->first == expected.number &&
                             std::find(expected.locations.begin(), expected.locations.end(), shown->second) !=
                                 expected.locations.end();
        check(matches, [&] {
            std::string where;
            for (const Location l : expected.locations) where.append(" ").append(std::to_string(l));
            return why + ": the run should end with the report of error " + std::to_string(expected.number) +
                   " at" + where + "\n" + log();
        });
    }

    // The listing-open handler: its report line, the farewell, an empty row, the report.
    void ends_with_listing_open_report(ErrorNumber number, const std::string& why) const {
        ends_with_report(Report{number, {at_listing_open}}, why);
        const int r = display_.restored_cursor.row;
        const std::string report_line = row(r - 3);
        const bool report_line_right = number == 53 ? report_line.ends_with(" File NOT FOUND!")
                                                    : report_line.starts_with("Critical Error ");
        check(r >= 4 && row(r - 1).empty() && row(r - 2) == nilfile::text::farewell && report_line_right,
              [&] {
                  return why +
                         ": the listing-open report, the farewell and an empty row should come before the "
                         "final report\n" +
                         log();
              });
    }

    void ends_as_the_failures_say() {
        const std::vector<HostCall>& calls = files_.calls();
        std::vector<Report> may_report;  // failures that may come to light later
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const HostCall& call = calls[i];
            const bool close_failed = call.closed.failed || call.closed.device_error.has_value();
            if (call.kind == Kind::probe && !call.failed() && close_failed && !stopped())
                return ends_with_report({error_number_of(call.closed), {at_close_entry}},
                                        "file call " + std::to_string(i + 1) + " (a probe) failed its close");
            if (!call.failed()) continue;
            const ErrorNumber number = error_number_of(call.status);
            const std::string why =
                "file call " + std::to_string(i + 1) + " (" + role_name(roles_[i]) + ") failed";
            switch (roles_[i]) {
                case Role::listing_open:
                    if (stopped()) {
                        // The handler's first line acted on the stop request.
                        check(!final_report(),
                              [&] { return why + ", then a stop request: no report\n" + log(); });
                    } else {
                        ends_with_listing_open_report(number, why);
                    }
                    return;
                case Role::probe: goes_to_the_create_handler(i, why); continue;
                case Role::create: return ends_with_report({number, {at_create}}, why);
                case Role::close_entry: return ends_with_report({number, {at_close_entry}}, why);
                case Role::close_listing: return ends_with_report({number, {at_close_listing}}, why);
                case Role::listing_read:
                    // Read ahead of the reader: its failure comes to light
                    // when the reader gets to the block that failed, which it
                    // may never do (the scan can end before it).
                    may_report.push_back({number, at_listing_reads});
                    continue;
                case Role::cleanup:
                case Role::wait:
                case Role::after_the_end: continue;
                default:
                    may_report.push_back(
                        {number,
                         {at_listing_open, 203, 327, 343, at_close_entry, at_create, at_close_listing}});
            }
        }
        ends_without_a_deciding_failure(may_report);
    }

    // A failed probe: the create handler prints "Creating " (where a stop
    // request can end the run) and creates the name.
    void goes_to_the_create_handler(std::size_t probe, const std::string& why) const {
        const std::vector<HostCall>& calls = files_.calls();
        std::size_t next = probe + 1;
        while (next < calls.size() && (roles_[next] == Role::cleanup || roles_[next] == Role::wait)) ++next;
        const bool creates =
            next < calls.size() && roles_[next] == Role::create && calls[next].name == calls[probe].name;
        const bool stopped_there = (next == calls.size() || roles_[next] == Role::after_the_end) && stopped();
        check(creates || stopped_there,
              [&] { return why + ": the next file call should create that name\n" + log(); });
    }

    void ends_without_a_deciding_failure(const std::vector<Report>& may_report) const {
        const auto shown = final_report();
        if (stopped()) {
            check(!shown, [&] {
                return std::string("the run was stopped, yet ends with a final error report\n") + log();
            });
            return;
        }
        const std::string& listing_name = run_.variables().listing_name;
        if (listing_name.empty()) return ends_with_listing_open_report(64, "the answer was empty");
        if (!shown) {
            const nilfile::CursorState end = display_.restored_cursor;
            // The farewell starts its row; a name that moved the output up
            // may have left older text after it.
            check(end.column == 1 && row(end.row - 1).starts_with(nilfile::text::farewell), [&] {
                return std::string("the run ended neither with the farewell, a stop request nor a report\n") +
                       log();
            });
            return;
        }
        const bool probed = std::any_of(files_.calls().begin(), files_.calls().end(),
                                        [](const HostCall& call) { return call.kind == Kind::probe; });
        // Past the end of the listing before a line ended the header.
        if (*shown == std::make_pair(62, 203) && !probed) return;
        for (const Report& report : may_report) {
            if (report.number == shown->first && std::find(report.locations.begin(), report.locations.end(),
                                                           shown->second) != report.locations.end())
                return;
        }
        nilfile::fuzz::property_failed("the final error report of error " + std::to_string(shown->first) +
                                       " at " + std::to_string(shown->second) +
                                       " has no failure to explain it\n" + log());
    }

    // A stop request is acted on at the next printed item, key poll or key
    // wait, or wait for a file: one raised before the farewell ends the run,
    // unless a final error report ends it first.
    void stop_requests_end_the_run() const {
        bool raised = stop_raised_at_a_look_ || stop_raised_while_waiting_;
        if (stop_raised_at_call_) {
            const Role role = roles_[*stop_raised_at_call_];
            raised = raised || (role != Role::close_listing && role != Role::after_the_end);
        }
        check(!raised || stopped() || final_report(), [&] {
            return std::string(
                       "a stop request was raised before the farewell, yet the run ended normally\n") +
                   log();
        });
    }

    // The create handler is the only way to a create.
    void creates_follow_failed_probes() const {
        const std::vector<HostCall>& calls = files_.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (roles_[i] != Role::create) continue;
            std::size_t before = i;
            do {
                --before;
            } while (before > 0 && (roles_[before] == Role::cleanup || roles_[before] == Role::wait));
            check(i > 0 && roles_[before] == Role::probe && calls[before].failed() &&
                      calls[before].name == calls[i].name,
                  [&] {
                      return "file call " + std::to_string(i + 1) +
                             " creates without a failed probe of its name\n" + log();
                  });
        }
    }

    void files_keep_their_contents() const {
        for (const auto& before : files_before_) {
            const auto now = fake_.files.find(before.first);
            check(now != fake_.files.end() && now->second == before.second,
                  [&] { return "the contents of \"" + printable(before.first) + "\" changed\n" + log(); });
        }
    }

    bool existed_before_call(const std::string& name, std::size_t call) const {
        if (std::find(names_before_.begin(), names_before_.end(), name) != names_before_.end()) return true;
        const std::vector<HostCall>& calls = files_.calls();
        for (std::size_t i = 0; i < call; ++i)
            if (calls[i].kind == Kind::create && calls[i].name == name &&
                calls[i].handle != nilfile::no_handle)
                return true;
        return false;
    }

    // Whether a call made the file of this name (creating), or found it
    // existing before its probe.
    bool a_call_shows(const std::string& name, bool creating) const {
        const std::vector<HostCall>& calls = files_.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const HostCall& call = calls[i];
            if (right_trimmed(call.name) != name || call.failed()) continue;
            const bool made = roles_[i] == Role::create && fake_.files.count(call.name) != 0;
            const bool found =
                roles_[i] == Role::probe && call.kind == Kind::probe && existed_before_call(call.name, i);
            if (creating ? made : found) return true;
        }
        return false;
    }

    // The entry lines still on the screen, read back: the name after
    // "Creating " is a file the host has now, the name after "Skipped  " one
    // that a probe found and that existed before it.
    void entry_lines_match_the_files() const {
        for (int r = 1; r <= 24; ++r) {
            const std::string text = run_.screen().row_text(r);
            const bool creating = text.starts_with(nilfile::text::creating);
            if (!creating && !text.starts_with(nilfile::text::skipped)) continue;
            const std::string shown = right_trimmed(text.substr(nilfile::text::creating.size()));
            // "Creating " alone: the create failed, or a stop request came.
            if (shown.empty()) continue;
            std::array<char, nilfile::max_name_length> room;
            const std::string name = right_trimmed(std::string(nilfile::os_name(shown, room)));
            check(a_call_shows(name, creating), [&] {
                return "row " + std::to_string(r) + " \"" + printable(right_trimmed(text)) +
                       "\" names no file that " + (creating ? "was created" : "existed before its probe") +
                       "\n" + log();
            });
        }
    }

    void title_stays(const std::string& when) const {
        // Shown once the prompt has waited for a key; code 12 in a listing
        // line clears the whole screen when the line's name is printed.
        if (keyboard_.waits == 0 || clears_screen_) return;
        const std::string expected =
            std::string(29, ' ') + std::string(nilfile::text::title) + std::string(23, ' ');
        check(run_.screen().row_text(25) == expected,
              [&] { return "row 25 does not hold the title " + when + "\n" + log(); });
    }

    const RunPlan& plan_;
    nilfile::testing::FakeKeyboard keyboard_;
    nilfile::testing::FakeDisplay display_;
    nilfile::testing::FakeFileHost fake_;
    nilfile::fuzz::RecordingFileHost files_{fake_, keyboard_};
    nilfile::Run run_{nilfile::RunHosts{keyboard_, display_, files_}, 80};
    std::map<std::string, std::string> files_before_;
    std::vector<std::string> names_before_;
    std::vector<Role> roles_;
    int looks_ = 0, waits_ = 0;
    std::optional<std::size_t> stop_raised_at_call_;
    bool stop_raised_at_a_look_ = false, stop_raised_while_waiting_ = false;
    bool clears_screen_ = false, moves_output_ = false, typed_entry_words_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nilfile::fuzz::FuzzInput input(std::span(data, size));
    const RunPlan plan = nilfile::fuzz::plan_run(input);
    JudgedRun run(plan);
    run.execute();
    run.judge();
    // To see what an input makes of a run: NILFILE_FUZZ_SHOW=1 replay_whole_run FILE
    if (const char* show = std::getenv("NILFILE_FUZZ_SHOW"); show != nullptr && std::string_view(show) == "1")
        std::fprintf(stderr, "%s", run.log().c_str());
    return 0;
}
