#include "host/command_line.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "host/terminal/utf8.hpp"

#ifndef NILFILE_VERSION
#error "NILFILE_VERSION is set by the build from the project's version"
#endif

namespace nilfile::host {
namespace {

struct LongOption {
    std::string_view name;
    Request request;
};

constexpr std::array<LongOption, 2> long_options{
    {{"--help", Request::help}, {"--version", Request::version}}};

// No two options share the letter after "--", so every prefix of three
// characters or more names one option at most and no shortened option can be
// ambiguous. An option that breaks this must bring back the ambiguity check.
constexpr bool first_letters_differ() {
    for (std::size_t i = 0; i < long_options.size(); ++i)
        for (std::size_t j = i + 1; j < long_options.size(); ++j)
            if (long_options[i].name[2] == long_options[j].name[2]) return false;
    return true;
}
static_assert(first_letters_differ());

// The request of a long option, written in full or shortened to a prefix of
// it. "--help=x" is no prefix of anything: refused.
std::optional<Request> long_option(std::string_view argument) {
    if (argument.size() < 3 || !argument.starts_with("--")) return std::nullopt;
    for (const LongOption& option : long_options)
        if (option.name.starts_with(argument)) return option.request;
    return std::nullopt;
}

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

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> arguments) {
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended) {
            if (const auto request = long_option(argument)) return {*request, {}};
        }
        return {Request::bad_argument, std::string(argument)};
    }
    return {};
}

std::string usage_text() {
    return R"(Usage: nilfile [--help | --version]

NILFILE (A SYSOPS Utility) makes sure that every file named in a directory
listing exists in the current directory: each listed file that is missing is
created there as an empty placeholder, and each file that exists is left
alone. The listing is a text file, typically the saved output of a DOS DIR
command, or a file list whose lines begin with the files' names.

NILFILE takes no file name on its command line. After a credit screen it asks
for the listing's name on its own 25-row screen,
  ENTER (DRV:\PATH\NAME OF DIR FILE): ?
and then reports one line for every file listed ("Creating" or "Skipped").
Standard output must be a terminal of at least 25 rows and 40 columns.

Keys:
  any key           skip the credit screen
  typing            the listing's name, such as files.lst or C:\BBS\FILES.LST
  Backspace, Left   erase the last character
  Esc               erase the whole answer
  Enter             open the listing and start
  Ctrl-\            stop the run
  Ctrl-Z            suspend (fg resumes)

Options:
  --help            show this help and exit
  --version         show the version and exit

Exit status: 0 after a run, whatever it reports on its screen (a failure ends
with a line such as "Error 53  at pgm-ctr: 187"); 2 for a bad argument.

Full documentation: man nilfile
)";
}

std::string version_line() { return "nilfile " NILFILE_VERSION; }

std::string bad_argument_line(std::string_view argument) {
    return "nilfile: unrecognized argument '" + shown(argument) + "'; try 'nilfile --help'";
}

int answer_request(const CommandLine& command, std::FILE* out, std::FILE* err) {
    switch (command.request) {
        case Request::help: return write_answer(usage_text(), out, err);
        case Request::version: return write_answer(version_line() + "\n", out, err);
        case Request::bad_argument:
            std::fprintf(err, "%s\n", bad_argument_line(command.argument).c_str());
            return exit_bad_argument;
        case Request::run: break;
    }
    return 0;
}

}  // namespace nilfile::host
