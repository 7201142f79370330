/*
 * Checks how DOS names are taken apart, with one table of cases for each of three functions: the
 * blank rule for a single component, the parser for whole paths, and the stricter parser for the
 * name of a placeholder. Both parsers report a DOS error code, with 0 for success, and their other
 * results are compared only when the expected code is 0.
 */
#include <gtest/gtest.h>

#include "files/file_host.hpp"
#include "host/dos_fs/dos_name.hpp"

namespace nilfile::host {
namespace {

TEST(DosFsBlankRule, DropsBlanksBeforeTheDotAndAtTheEnd) {
    // In "A       .B  " the blanks before the dot and at the end go, leaving A.B; in "NOTES   .
    // " the dot is then last and goes too. The directory names "." and ".." survive, but a
    // component with nothing else in it comes out empty.
    const struct {
        const char* component;
        const char* expected;
    } cases[] = {
        {"LETTERS.TXT", "LETTERS.TXT"},
        {"LETTERS .TXT", "LETTERS.TXT"},
        {"A       .B  ", "A.B"},
        {"NOTES   .   ", "NOTES"},
        {"NOTES.", "NOTES"},
        {"NOTES  ", "NOTES"},
        {"MY FILE.TXT", "MY FILE.TXT"},  // embedded blanks stay
        {" LEAD.TXT", " LEAD.TXT"},      // so do leading ones
        {"A. B", "A. B"},                // blanks after the dot are part of the extension
        {".", "."},
        {"..", ".."},
        {".  ", "."},
        {"  .  ", ""},
        {"...", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_blank_rule(c.component), c.expected) << '"' << c.component << '"';
}

TEST(DosFsParseAnyPath, DrivesRootsAndComponents) {
    using V = std::vector<std::string>;
    // Drive C is accepted in either case and other drives are refused. A doubled separator is
    // skipped, yet a component of blanks is an error, since the blank rule leaves nothing of it.
    // "C:" alone is relative and "C:\" absolute, both without components, and a root by itself
    // does not count as a trailing separator.
    const struct {
        const char* name;
        std::uint16_t error;
        bool absolute;
        V components;
        bool trailing;
    } cases[] = {
        {"FILES.LST", 0, false, V{"FILES.LST"}, false},
        {"C:FILES.LST", 0, false, V{"FILES.LST"}, false},
        {"c:FILES.LST", 0, false, V{"FILES.LST"}, false},
        {"C:\\BBS\\FILES.LST", 0, true, V{"BBS", "FILES.LST"}, false},
        {"/BBS/FILES.LST", 0, true, V{"BBS", "FILES.LST"}, false},
        {"\\BBS/SUB\\X", 0, true, V{"BBS", "SUB", "X"}, false},
        {"BBS  .  \\NOTES .TXT", 0, false, V{"BBS", "NOTES.TXT"}, false},
        {"A\\\\B", 0, false, V{"A", "B"}, false},
        {"..\\X", 0, false, V{"..", "X"}, false},
        {".\\X", 0, false, V{".", "X"}, false},
        {"SUB\\", 0, false, V{"SUB"}, true},
        {"C:", 0, false, V{}, false},
        {"C:\\", 0, true, V{}, false},
        {"\\", 0, true, V{}, false},
        {"A:\\X", dos::invalid_drive, false, V{}, false},
        {"D:X", dos::invalid_drive, false, V{}, false},
        {"1:X", dos::invalid_drive, false, V{}, false},
        {"A\\   \\B", dos::path_not_found, false, V{}, false},
        {"", dos::file_not_found, false, V{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedName parsed = parse_any_path(c.name);
        EXPECT_EQ(parsed.error, c.error);
        // In the error rows the remaining columns are fillers and are not compared.
        if (c.error != 0) continue;
        EXPECT_EQ(parsed.path.absolute, c.absolute);
        EXPECT_EQ(parsed.path.components, c.components);
        EXPECT_EQ(parsed.path.trailing_separator, c.trailing);
    }
}

TEST(DosFsParsePlaceholder, StaysInTheWorkingDirectoryAndHoldsNoControlBytes) {
    using namespace std::string_literals;
    const struct {
        // A std::string rather than a char pointer, because one case holds a zero byte in the
        // middle: its nine bytes would otherwise end after ZERO.
        std::string name;
        std::uint16_t error;
        std::string component;
    } cases[] = {
        {"FILE.TXT", 0, "FILE.TXT"},
        {"FILE    .TXT", 0, "FILE.TXT"},
        {"README  .   ", 0, "README"},
        {"CAF\xc9.TXT", 0, "CAF\xc9.TXT"},  // bytes from 128 up are kept
        {"\xff\x80", 0, "\xff\x80"},
        {"A~B!#$%&'()-@^_`{}.TXT", 0, "A~B!#$%&'()-@^_`{}.TXT"},
        {"A/B", dos::path_not_found, ""},
        {"A\\B", dos::path_not_found, ""},
        {"C:X", dos::path_not_found, ""},
        {"X:", dos::path_not_found, ""},
        {"", dos::path_not_found, ""},
        {".", dos::path_not_found, ""},
        {"..", dos::path_not_found, ""},
        {"  .  ", dos::path_not_found, ""},
        {"..   ", dos::path_not_found, ""},
        {"        .   ", dos::path_not_found, ""},
        // Control bytes would reach whoever lists the directory as terminal commands.
        {"\x1b[2J.TXT", dos::path_not_found, ""},
        {"\x1b]0;TITLE\x07.TXT", dos::path_not_found, ""},
        {"LINE\nFEED.TXT", dos::path_not_found, ""},
        {"CR\rX", dos::path_not_found, ""},
        {"TAB\tX", dos::path_not_found, ""},
        {"\x01", dos::path_not_found, ""},
        {"\x1f.TXT", dos::path_not_found, ""},
        {"DEL\x7f.TXT", dos::path_not_found, ""},
        {"CTRLZ\x1a", dos::path_not_found, ""},
        {"ZERO\0BYTE"s, dos::path_not_found, ""},
        {"END.TX\x1b", dos::path_not_found, ""},
        {std::string(256, 'A'), dos::path_not_found, ""},
        {std::string(255, 'A'), 0, std::string(255, 'A')},
    };
    // The blank rule comes before the refusals, so "..   " is refused as ".." is. Separators and
    // colons are refused wherever they stand, and 255 bytes is the longest name accepted, 256
    // being too long.
    for (const auto& c : cases) {
        // PrintToString escapes the control bytes, so a failing case does not send them to the
        // terminal.
        SCOPED_TRACE(::testing::PrintToString(c.name));
        const PlaceholderName parsed = parse_placeholder(c.name);
        EXPECT_EQ(parsed.error, c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(parsed.name.view(), c.component);
        EXPECT_EQ(std::string(parsed.name.c_str()), c.component) << "ends in a zero byte";
    }
}

}  // namespace
}  // namespace nilfile::host
