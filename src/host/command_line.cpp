#include "host/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "console/console.hpp"
#include "host/terminal/cp437.hpp"

#ifndef NILFILE_VERSION
#error "NILFILE_VERSION is set by the build from the project's version"
#endif

namespace nilfile::host {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when
// the bytes there are no such sequence (overlong forms and surrogates included).
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto lead = utf8_lead(byte(0));
    if (!lead) return 0;
    const auto length = static_cast<std::size_t>(lead->length);
    if (text.size() < length || byte(1) < lead->second_min || byte(1) > lead->second_max) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!utf8_continuation(byte(i))) return 0;
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    static constexpr std::string_view digits = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The argument as it can safely be shown on a terminal: control characters,
// C0 and C1 (the latter as UTF-8 or as bare bytes), and bytes that are no
// UTF-8 are written as \xHH; printable text of any script stays as it is.
std::string shown(std::string_view argument) {
    std::string out;
    while (!argument.empty()) {
        const auto lead = static_cast<unsigned char>(argument.front());
        std::size_t length = 1;
        if (lead < 0x20 || lead == 0x7F) {
            append_escaped(out, lead);
        } else if (lead < 0x80) {
            out += static_cast<char>(lead);
        } else if ((length = utf8_sequence(argument)) == 0) {
            length = 1;
            append_escaped(out, lead);
        } else if (lead == 0xC2 && static_cast<unsigned char>(argument[1]) < 0xA0) {
            append_escaped(out, lead);  // U+0080 to U+009F: the C1 controls
            append_escaped(out, static_cast<unsigned char>(argument[1]));
        } else {
            out.append(argument.substr(0, length));
        }
        argument.remove_prefix(length);
    }
    return out;
}

int write_answer(std::string_view text, std::FILE* out, std::FILE* err) {
    std::fwrite(text.data(), 1, text.size(), out);
    if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
    const int cause = errno;
    std::fprintf(err, "nilfile: write error: %s\n", std::strerror(cause));
    return exit_write_failure;
}

std::string unrecognized(std::string_view argument) {
    return "unrecognized argument '" + shown(argument) + "'";
}

CommandLine usage_error(std::string_view what) {
    CommandLine command;
    command.request = Request::usage_error;
    command.refusal = "nilfile: " + std::string(what) + "; try 'nilfile --help'";
    return command;
}

// Why the prompt could not be answered with this name, if it cannot: the
// line editor takes printable ASCII alone, and no more than its buffer holds.
std::optional<std::string> listing_name_refusal(std::string_view name) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    const auto beyond_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (std::any_of(name.begin(), name.end(), control))
        return "the listing name '" + shown(name) + "' holds a control character";
    if (std::any_of(name.begin(), name.end(), beyond_ascii))
        return "the listing name '" + shown(name) + "' holds a character beyond printable ASCII, " +
               "which the prompt does not take";
    if (name.size() > Console::line_buffer_size)
        return "the listing name is longer than " + std::to_string(Console::line_buffer_size) + " characters";
    return std::nullopt;
}

// The refusal of a listing name, when the run cannot take it.
std::optional<std::string> listing_refusal(const CommandLine& command, std::string_view name) {
    if (command.listing) return "only one --listing per run";
    return listing_name_refusal(name);
}

constexpr std::array<option, 4> options{{{"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, 'v'},
                                         {"listing", required_argument, nullptr, 'l'},
                                         {nullptr, 0, nullptr, 0}}};

// Why getopt_long gave up on the argument `word`: the name missing after
// --listing or -l (':'), a value given to a long option that takes none
// (that option in optopt), or an argument that is no option here.
std::string getopt_refusal(int answer, std::string_view word) {
    const bool long_form = word.starts_with("--");
    if (answer == ':')
        return std::string("option '") + (long_form ? "--listing" : "-l") + "' requires a listing name";
    for (const option& known : options)
        if (long_form && known.name != nullptr && known.val == optopt)
            return "option '--" + std::string(known.name) + "' takes no argument";
    return unrecognized(word);
}

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> arguments) {
    // getopt_long works on a C argument vector, with the program's name first.
    std::vector<std::string> words{"nilfile"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(), [](std::string& word) { return word.data(); });
    // "+": options end at the first operand; ":": a missing name is told
    // apart from an unknown option. The C library's own messages are off,
    // and optind 0 starts its scan afresh.
    opterr = 0;
    optind = 0;
    const int argc = static_cast<int>(words.size());
    CommandLine command;
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int answer = ::getopt_long(argc, argv.data(), "+:l:", options.data(), nullptr);
        if (answer == -1) break;
        if (answer == 'h') return {Request::help, {}, {}};
        if (answer == 'v') return {Request::version, {}, {}};
        if (answer != 'l') return usage_error(getopt_refusal(answer, words[static_cast<std::size_t>(at)]));
        if (auto refusal = listing_refusal(command, optarg)) return usage_error(*refusal);
        command.listing = std::string(optarg);
    }
    if (optind < argc) return usage_error(unrecognized(words[static_cast<std::size_t>(optind)]));
    return command;
}

std::string usage_text() {
    return R"(Usage: nilfile [--listing NAME]
       nilfile --help | --version

NILFILE (A SYSOPS Utility) creates an empty placeholder in the current
directory for every file named in a directory listing (the saved output of a
DOS DIR command) that is missing there, and leaves the files that exist alone.

Without options it shows a credit screen, asks on its 25-row screen
  ENTER (DRV:\PATH\NAME OF DIR FILE): ?
and reports a line for every file listed ("Creating" or "Skipped"). With
--listing, NAME answers that prompt and no key is needed; when standard output
is no terminal that can show the screen, its rows are written there as text.

Keys: any key skips the credit screen; Backspace or Left erases the last
character, Esc the whole answer; Enter starts; Ctrl-\ stops the run; Ctrl-Z
suspends it.

Options:
  -l, --listing=NAME  answer the prompt with NAME (printable ASCII, at most 255
                      characters; a comma ends it unless it is quoted)
  --help              show this help and exit
  --version           show the version and exit

Exit status: 0 after a run without --listing, whatever its screen reports.
With --listing: 0 after the farewell line; 1 after a final error report, a
refusal to start or output that could not be written; 3 after a stop. 1 in
every run when the terminal cannot show the screen; 2 for a bad argument.

Full documentation: man nilfile
)";
}

std::string version_line() { return "nilfile " NILFILE_VERSION; }

int answer_request(const CommandLine& command, std::FILE* out, std::FILE* err) {
    switch (command.request) {
        case Request::help: return write_answer(usage_text(), out, err);
        case Request::version: return write_answer(version_line() + "\n", out, err);
        case Request::usage_error:
            std::fprintf(err, "%s\n", command.refusal.c_str());
            return exit_bad_argument;
        case Request::run: break;
    }
    return 0;
}

}  // namespace nilfile::host
