#include <gtest/gtest.h>

#include <functional>

#include "app/listing_scanner.hpp"
#include "support/console_fixture.hpp"
#include "support/run_harness.hpp"
#include "support/sample_listings.hpp"

namespace nilfile::testing {
namespace {

// "·" in these tables stands for one blank.
std::string blanks(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "\xc2\xb7") == 0) {
            out += ' ';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

class EntryLines : public ::testing::Test {
protected:
    StringOps ops{290};
};

TEST_F(EntryLines, Outcomes) {
    struct Case {
        const char* line;
        EntryKind kind;
        const char* name;  // for file entries
    };
    const Case cases[] = {
        // The sub-directory listing, from the line that ends the header on.
        {"..···········<DIR>······1-02-91···3:45p", EntryKind::directory, ""},
        {"LETTERS··TXT·····1234···1-02-91···3:45p", EntryKind::file, "LETTERS·.TXT"},
        {"PHOTOS·······<DIR>······1-02-91···3:45p", EntryKind::directory, ""},
        {"NOTES·············512···1-02-91···3:45p", EntryKind::file, "NOTES···.···"},
        {"········3·file(s)·····20480·bytes·free", EntryKind::summary, ""},
        // Further lines.
        {"GAMELIST·DAT····20480···1-02-91···3:45p", EntryKind::file, "GAMELIST.DAT"},
        {"ARCHIVE.ZIP····20480··1-02-91··Weekly·uploads", EntryKind::file, "ARCHIVE.ZIP"},
        {"READ.ME···1024", EntryKind::file, "READ.ME·"},
        {"A.B", EntryKind::file, "A.B"},
        {"X", EntryKind::file, "X."},
        {"", EntryKind::file, "."},
        {".PROFILE·····300", EntryKind::dotted, ""},
        // Edges.
        {"ABCDEFGH.IJK··12", EntryKind::file, "ABCDEFGH.IJK"},               // dot in column 9: 12 characters
        {"NAME·····EXT··1.234.567·bytes", EntryKind::file, "NAME····.EXT"},  // dot from column 10 on
        {"FILE·····TXT··22.10.2026", EntryKind::file, "FILE····.TXT"},
        {"SUB··········<dir>······1-02-91", EntryKind::file, "SUB·····.···"},  // small letters are no marker
        {"SHORT········<DIR", EntryKind::file, "SHORT···.···"},                // too short to hold the marker
        {"·············<DIR>", EntryKind::directory, ""},                      // marker before the blank test
        {"·A.TXT", EntryKind::summary, ""},                                    // blank before the dot test
        {"\tTAB.TXT", EntryKind::file, "\tTAB.TXT"},                           // a tab is no blank
        {"\tTABBED", EntryKind::file, "\tTABBED."},
    };
    for (const Case& c : cases) {
        const std::string line = blanks(c.line);
        const EntryLine entry = examine_entry_line(line, ops);
        EXPECT_EQ(entry.kind, c.kind) << "[" << line << "]";
        if (c.kind == EntryKind::file) {
            EXPECT_EQ(entry.name, blanks(c.name)) << "[" << line << "]";
        }
    }
}

TEST_F(EntryLines, DotColumn) {
    EXPECT_EQ(examine_entry_line("READ.ME", ops).dot_column, 5);
    EXPECT_EQ(examine_entry_line("NODOT", ops).dot_column, 0);
    EXPECT_EQ(examine_entry_line(".X", ops).dot_column, 1);
}

TEST_F(EntryLines, HeaderEnd) {
    EXPECT_FALSE(ends_header("", ops));
    EXPECT_FALSE(ends_header(blanks(".············<DIR>······1-02-91···3:45p"), ops));
    EXPECT_TRUE(ends_header(blanks("..···········<DIR>······1-02-91···3:45p"), ops));
    EXPECT_TRUE(ends_header(blanks("·Directory·of··C:\\BBS.OLD"), ops));
    EXPECT_TRUE(ends_header(blanks(".············<DIR>······1.02.91"), ops));
}

TEST_F(EntryLines, StringOperationEdges) {
    EXPECT_EQ(ops.first("ABC", 0), "");
    EXPECT_EQ(ops.first("ABC", 5), "ABC");
    EXPECT_EQ(ops.part("ABC", 3, 5), "C");
    EXPECT_EQ(ops.part("ABC", 4, 1), "");
    EXPECT_EQ(ops.find(1, "", "."), 0);
    EXPECT_EQ(ops.find(4, "A.B", "."), 0);
    EXPECT_EQ(ops.find(2, "A.B.", "."), 2);
    EXPECT_EQ(ops.find(3, "A.B.", "."), 4);
    EXPECT_FALSE(ops.failure());
    EXPECT_EQ(ops.concat(std::string(32766, 'a'), "b").size(), 32767u);
    EXPECT_FALSE(ops.failure());
}

TEST(StringOperations, TheFirstErrorOfAStatementSticksAndLaterResultsAreEmpty) {
    using Op = std::function<void(StringOps&)>;
    const std::pair<Op, ErrorNumber> cases[] = {
        {[](StringOps& o) { EXPECT_EQ(o.first("A", -1), ""); }, 5},
        {[](StringOps& o) { EXPECT_EQ(o.part("A", 0, 1), ""); }, 5},
        {[](StringOps& o) { EXPECT_EQ(o.part("A", 1, -1), ""); }, 5},
        {[](StringOps& o) { EXPECT_EQ(o.find(0, "A", "."), 0); }, 5},
        {[](StringOps& o) { EXPECT_EQ(o.concat(std::string(32767, 'a'), "b"), ""); }, 15},
    };
    for (const auto& [op, number] : cases) {
        StringOps ops{290};
        op(ops);
        ASSERT_TRUE(ops.failure());
        EXPECT_EQ(*ops.failure(), (Failure{number, 290}));
        EXPECT_EQ(ops.first("ABC", 2), "") << "later operations of the statement give nothing";
        EXPECT_EQ(ops.find(1, "A.B", "."), 0);
        ops.concat(std::string(32767, 'a'), "b");
        EXPECT_EQ(ops.failure()->number, number) << "the first error sticks";
    }
}

const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";

TEST(ListingScan, SubDirectoryListingFromPromptToFarewell) {
    RunHarness h;
    h.files.files["FILES.LST"] = sub_directory_listing;
    h.files.files["NOTES"] = "keep";  // the blank rule is the host's: the fake knows NOTES only as itself
    h.run_with_answer("files.lst");
    EXPECT_EQ(h.window(), (std::vector<std::string>{
                              "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? files.lst",
                              "OPENING files.lst",
                              "Creating LETTERS .TXT",
                              "Creating NOTES   .",
                              farewell,
                          }));
    EXPECT_EQ(h.trimmed(25), std::string(29, ' ') + "NILFILE ( A SYSOPS Utility )");
    EXPECT_EQ(h.row(4), "Creating NOTES   .   " + std::string(59, ' '))
        << "the name is shown with its blanks";
    EXPECT_TRUE(h.files.files.count("LETTERS .TXT"));
    EXPECT_EQ(h.run->console().row(), 6);
    EXPECT_EQ(h.run->console().column(), 1);
    EXPECT_EQ(h.files.open_handles(), 0u);
}

TEST(ListingScan, EndsWithoutAnyEntry) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty sub-directory", " Directory of C:\\X\r\n.   <DIR>\r\n..           <DIR>\r\n   0 file(s)\r\n"},
        {"header line with a dot, then a blank line start", " Directory of C:\\BBS.OLD\r\nA.TXT\r\n"},
        {"the header's last line ends the file", "..           <DIR>\r\n"},
    };
    for (const auto& [what, listing] : cases) {
        RunHarness h;
        h.files.files["L"] = listing;
        h.run_with_answer("L");
        EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L",
                                                        "OPENING L", farewell}))
            << what;
    }
}

TEST(ListingScan, ReadingPastTheEndInTheHeaderIs62At203) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty listing", ""},
        {"root listing without dotted lines",
         " Volume in drive C is BBS\r\n Directory of  C:\\\r\n\r\nCOMMAND  COM    25307\r\n"
         "        1 file(s)\r\n"},
        {"end-of-data character first",
         "\x1a"
         "..  <DIR>\r\n"},
    };
    for (const auto& [what, listing] : cases) {
        RunHarness h;
        h.files.files["ROOT.LST"] = listing;
        h.run_with_answer("root.lst");
        const std::vector<std::string> expected = {"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? root.lst",
                                                   "OPENING root.lst", "", "Error 62  at pgm-ctr: 203"};
        EXPECT_EQ(h.window(), expected) << what;
        EXPECT_EQ(h.files.open_handles(), 0u) << "end_program closed the listing";
    }
}

TEST(ListingScan, EntriesAfterTheHeaderIncludingBlankLineAndLastLineWithoutLineEnd) {
    RunHarness h;
    h.files.files["L"] =
        "..           <DIR>\r\n"
        ".HIDDEN\r\n"
        "\r\n"
        "\tTAB\r\n"
        "READ.ME   1024\r\n"
        "LAST     DAT";
    h.run_with_answer("L");
    EXPECT_EQ(h.window(), (std::vector<std::string>{
                              "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L",
                              "OPENING L",
                              "Creating .",
                              "Creating        TAB.",  // a tab writes blanks up to column 17
                              "Creating READ.ME",
                              "Creating LAST    .DAT",
                              farewell,
                          }));
}

TEST(ListingScan, ABlankLineStartInTheEntriesEndsTheScan) {
    RunHarness h;
    h.files.files["L"] = "..  <DIR>\r\nA.TXT\r\n  continued description\r\nB.TXT\r\n";
    h.run_with_answer("L");
    EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L", "OPENING L",
                                                    "Creating A.TXT", farewell}));
    EXPECT_FALSE(h.files.files.count("B.TXT"));
}

TEST(ListingScan, ReadFailureAfterACreateEndsTheRunWithoutTheHandler) {
    RunHarness h;
    h.files.files["L"] = "..  <DIR>\r\nA.TXT\r\n" + std::string(200, 'B') + "\r\n";
    // The first block holds the first entry; reading the second one fails.
    h.files.fail(FakeFileHost::Call::read, "L", {std::nullopt, {disk_error(11)}, 1});
    h.run_with_answer("L");
    EXPECT_EQ(h.window(), (std::vector<std::string>{"ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L", "OPENING L",
                                                    "Creating A.TXT", "", "Error 72  at pgm-ctr: 343"}));
}

struct LookAheadCase {
    const char* name;
    bool summary;  // the listing ends with a summary line, and two entry lines after it
    // A FIFO, whose lines arrive one at a time: it is read a block at a time,
    // so the look ahead sees no further than the block read last.
    bool fifo;
    std::size_t room;  // names the host takes ahead
};
void PrintTo(const LookAheadCase& c, std::ostream* os) { *os << c.name; }

class LookAhead : public ::testing::TestWithParam<LookAheadCase> {
protected:
    static std::string entry(const std::string& name) {
        return name + std::string(9 - name.size(), ' ') + "TXT     1234   1-02-91   3:45p\r\n";
    }
    // Ten file entries, with a directory and a dotted line among them.
    static std::string listing(bool summary) {
        std::string text = " Directory of  A:\\FILES\r\n\r\n..           <DIR>      1-02-91   3:45p\r\n";
        for (int i = 1; i <= 10; ++i) {
            text += entry("FILE" + std::to_string(i));
            if (i == 3) text += "SUB          <DIR>      1-02-91   3:45p\r\n";
            if (i == 6) text += ".HIDDEN\r\n";
        }
        if (summary) text += "       10 file(s)     20480 bytes free\r\n" + entry("AFTER1") + entry("AFTER2");
        return text;
    }
    void serve(const std::string& text, bool fifo) {
        if (!fifo) {
            h.files.files["L"] = text;
            return;
        }
        auto& steps = h.files.streams["L"];
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            steps.emplace_back(text.substr(at, end - at));
            steps.emplace_back(std::nullopt);  // nothing more yet
            at = end;
        }
    }
    void SetUp() override {
        serve(listing(GetParam().summary), GetParam().fifo);
        h.files.ahead_room = GetParam().room;
        h.files.on_call = [this](FakeFileHost::Call call, const std::string& name) {
            if (call != FakeFileHost::Call::open || name == "L") return;
            probed.push_back(name);
            told_by_then.push_back(h.files.told_ahead.size());
        };
    }

    RunHarness h;
    std::vector<std::string> probed;
    std::vector<std::size_t> told_by_then;  // at each probe, how many names had been told
};

// The look ahead tells the file host the names of the probes to come, and
// the host may probe them before their turns, opening what exists. It uses
// what it made ahead only for the oldest name told and not yet probed. So
// every name told must be the name of a probe to come, told once, in the
// listing's order: a name told past the line that ends the scan would be
// opened though its turn never comes, and a name left out puts every later
// one out of step (the host then drops what it made ahead, and the files
// that exist are opened twice).
TEST_P(LookAhead, EveryNameToldIsTheNextProbeToComeInTheListingsOrder) {
    h.run_with_answer("L");
    ASSERT_EQ(h.window().back(), farewell);
    ASSERT_EQ(probed.size(), 10u);
    EXPECT_EQ(h.files.told_ahead, probed);
    for (std::size_t i = 0; i < told_by_then.size(); ++i)
        EXPECT_GT(told_by_then[i], i) << probed[i] << " was not told before its probe";
}

INSTANTIATE_TEST_SUITE_P(Listings, LookAhead,
                         ::testing::Values(LookAheadCase{"FileWithNamesAfterTheSummaryLine", true, false, 8},
                                           LookAheadCase{"FileWithMoreNamesThanTheRoom", false, false, 3},
                                           LookAheadCase{"FifoWithNamesAfterTheSummaryLine", true, true, 8},
                                           LookAheadCase{"FifoWithRoomForTwo", true, true, 2},
                                           LookAheadCase{"FifoWithoutSummaryLine", false, true, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nilfile::testing
