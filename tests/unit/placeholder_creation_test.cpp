/*
 * Runs the whole program on a fake file host and checks what becomes of each file entry in a
 * listing. An entry is first probed: a file that can be read is skipped, and any failure of the
 * probe leads to an attempt to create the file empty. A failed create ends the run with a report
 * at location 650, and a failed close with one at 615. Screen rows, the fake's files and its open
 * handles are compared afterwards.
 */
#include <gtest/gtest.h>

#include "support/run_harness.hpp"

namespace nilfile::testing {
namespace {

const std::string prompt = "ENTER (DRV:\\PATH\\NAME OF DIR FILE): ? L";
const std::string farewell = "                  HOPE YOU ENJOYED USING NILFILE !";

// The dotted directory line ends the header, so entries count from the next line on. The last line
// starts with a blank, which ends the scan.
std::string listing_of(std::initializer_list<const char*> entries) {
    std::string listing = "..           <DIR>\r\n";
    for (const char* entry : entries) listing += std::string(entry) + "\r\n";
    return listing + "    0 bytes free\r\n";
}

TEST(PlaceholderCreation, ExistingSkippedMissingCreatedDuplicatesSkipped) {
    RunHarness h;
    // NEW.TXT is listed twice: the first entry creates it, so the second finds it and skips it.
    // EMPTY.TXT shows that a file of no length counts as existing.
    h.files.files["L"] = listing_of({"OLD.TXT", "EMPTY.TXT", "NEW.TXT", "NEW.TXT"});
    h.files.files["OLD.TXT"] = "contents";
    h.files.files["EMPTY.TXT"] = "";
    h.run_with_answer("L");
    EXPECT_EQ(h.window(),
              (std::vector<std::string>{prompt, "OPENING L", "Skipped  OLD.TXT", "Skipped  EMPTY.TXT",
                                        "Creating NEW.TXT", "Skipped  NEW.TXT", farewell}));
    EXPECT_EQ(h.files.files["OLD.TXT"], "contents");
    ASSERT_TRUE(h.files.files.count("NEW.TXT"));
    EXPECT_EQ(h.files.files["NEW.TXT"], "");
    EXPECT_EQ(h.files.open_handles(), 0u);
}

TEST(PlaceholderCreation, SecondRunSkipsWhatTheFirstCreated) {
    RunHarness first;
    first.files.files["L"] = listing_of({"A.TXT", "B.TXT"});
    first.run_with_answer("L");
    RunHarness second;
    // The second run starts with a copy of the first run's files, the listing among them, and
    // nothing else of its state.
    second.files.files = first.files.files;
    second.run_with_answer("L");
    EXPECT_EQ(second.trimmed(3), "Skipped  A.TXT");
    EXPECT_EQ(second.trimmed(4), "Skipped  B.TXT");
}

TEST(PlaceholderCreation, NamesAreProbedAndCreatedAsPlaceholders) {
    RunHarness h;
    h.files.files["L"] = listing_of({"x.txt"});
    h.run_with_answer("L");
    using Opened = FakeFileHost::Opened;
    // The missing file is opened twice, first as a probe and then to create it, both times with
    // its name in capitals.
    EXPECT_EQ(h.files.opened_names, (std::vector<std::string>{"L", "X.TXT", "X.TXT"}));
    EXPECT_EQ(h.files.opened_by, (std::vector<Opened>{Opened::existing, Opened::probe, Opened::create}));
    EXPECT_EQ(h.trimmed(3), "Creating x.txt") << "the name is shown as derived";
}

TEST(PlaceholderCreation, AnyProbeFailureGoesToTheCreateHandler) {
    // The probe's error number is not examined: every failure leads to a create.
    const std::pair<const char*, InjectedFailure> cases[] = {
        {"path not found", {dos::path_not_found, {}}},
        {"too many open files", {dos::too_many_open_files, {}}},
        {"drive not ready", {std::nullopt, {disk_error(2)}}},
    };
    for (const auto& [what, failure] : cases) {
        RunHarness h;
        h.files.files["L"] = listing_of({"P.TXT", "Q.TXT"});
        // Only the probe of P.TXT fails; its create goes through. Q.TXT then shows that the run
        // carries on with the next entry.
        h.files.fail(FakeFileHost::Call::open, "P.TXT", failure);
        h.run_with_answer("L");
        EXPECT_EQ(h.trimmed(3), "Creating P.TXT") << what;
        EXPECT_EQ(h.trimmed(4), "Creating Q.TXT") << what;
    }
}

TEST(PlaceholderCreation, CreateFailureEndsTheRunRightAfterCreating) {
    struct Case {
        const char* what;
        InjectedFailure failure;
        const char* report;
    };
    const Case cases[] = {
        {"access denied", {dos::access_denied, {}}, "Error 75  at pgm-ctr: 650"},
        {"path not found", {dos::path_not_found, {}}, "Error 76  at pgm-ctr: 650"},
        {"write-protected", {std::nullopt, {disk_error(0)}}, "Error 70  at pgm-ctr: 650"},
        {"not ready", {dos::general_failure, {disk_error(2)}}, "Error 71  at pgm-ctr: 650"},
    };
    for (const Case& c : cases) {
        RunHarness h;
        h.files.files["L"] = listing_of({"OK.TXT", "BAD.TXT", "LATER.TXT"});
        h.files.fail(FakeFileHost::Call::create, "BAD.TXT", c.failure);
        h.run_with_answer("L");
        // The name is missing after "Creating", so it is written only once the create has worked.
        // The report follows on the very next row, and there is no farewell.
        EXPECT_EQ(h.window(),
                  (std::vector<std::string>{prompt, "OPENING L", "Creating OK.TXT", "Creating", c.report}))
            << c.what;
        // The run ends at BAD.TXT, so the entry after it is never created.
        EXPECT_FALSE(h.files.files.count("LATER.TXT")) << c.what;
        EXPECT_EQ(h.files.open_handles(), 0u);
    }
}

TEST(PlaceholderCreation, ExistingNameTheProbeCannotReadIsNeverEmptied) {
    RunHarness h;
    h.files.files["L"] = listing_of({"LOCKED.DAT"});
    h.files.files["LOCKED.DAT"] = "precious";
    // The file opens but cannot be read, so the probe fails just as for a missing file and a
    // create is tried.
    h.files.fail(FakeFileHost::Call::read, "LOCKED.DAT", {std::nullopt, {disk_error(11)}});
    h.run_with_answer("L");
    EXPECT_EQ(h.trimmed(3), "Creating");
    // The create must refuse a name that exists. The report therefore gives 75 from the create and
    // not 72, the number for the read's device code 11.
    EXPECT_EQ(h.trimmed(4), "Error 75  at pgm-ctr: 650");
    EXPECT_EQ(h.files.files["LOCKED.DAT"], "precious");
}

TEST(PlaceholderCreation, WriteProtectedDiskSkipsExistingAndStopsAtTheFirstMissing) {
    RunHarness h;
    h.files.files["L"] = listing_of({"ONE.TXT", "TWO.TXT", "THREE.TXT", "FOUR.TXT"});
    h.files.files["ONE.TXT"] = "1";
    h.files.files["TWO.TXT"] = "2";
    for (const char* name : {"THREE.TXT", "FOUR.TXT"}) {
        // Only creates fail. Probing ONE.TXT and TWO.TXT just reads them, so they are skipped as
        // on any disk.
        h.files.fail(FakeFileHost::Call::create, name, {dos::general_failure, {disk_error(0)}});
    }
    h.run_with_answer("L");
    // THREE.TXT is the first name that needs a create, and its failure ends the run before
    // FOUR.TXT is reached.
    EXPECT_EQ(h.window(),
              (std::vector<std::string>{prompt, "OPENING L", "Skipped  ONE.TXT", "Skipped  TWO.TXT",
                                        "Creating", "Error 70  at pgm-ctr: 650"}));
}

TEST(PlaceholderCreation, CloseFailureInTheSharedTailIs615) {
    // The close of the file made, and the close after the probe's read of an
    // existing file, which the probe hands back with its answer.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "skipped" : "created");
        RunHarness h;
        h.files.files["L"] = listing_of({"C.TXT"});
        if (exists) h.files.files["C.TXT"] = "c";
        h.files.fail(FakeFileHost::Call::close, "C.TXT", {std::nullopt, {disk_error(10)}});
        h.run_with_answer("L");
        EXPECT_EQ(h.trimmed(3), exists ? "Skipped  C.TXT" : "Creating C.TXT");
        // The entry's line was already finished when the close failed, so an empty row comes
        // before the report, unlike after a failed create.
        EXPECT_EQ(h.trimmed(4), "");
        EXPECT_EQ(h.trimmed(5), "Error 72  at pgm-ctr: 615");
    }
}

// "F7.TXT" for 7.
std::string numbered_name(int i) {
    std::string name = "F";
    name += std::to_string(i);
    name += ".TXT";
    return name;
}

TEST(PlaceholderCreation, TheTitleStaysWhileEntriesScrollPast) {
    RunHarness h;
    // There is no summary line here; the scan ends with the end of the file.
    std::string listing = "..  <DIR>\r\n";
    for (int i = 1; i <= 40; ++i) listing += numbered_name(i) + "\r\n";
    h.files.files["L"] = listing;
    h.run_with_answer("L");
    EXPECT_EQ(h.trimmed(25), std::string(29, ' ') + "NILFILE ( A SYSOPS Utility )");
    // The prompt, the opening line, 40 entries and the farewell make 43 lines. The farewell ends
    // up on row 23, so 20 lines have scrolled away: the first two and F1 to F18. That leaves F19
    // on row 1 and F40 on row 22, while the title on row 25 does not move.
    EXPECT_EQ(h.trimmed(23), farewell);
    EXPECT_EQ(h.trimmed(22), "Creating F40.TXT");
    EXPECT_EQ(h.trimmed(1), "Creating F19.TXT");
    EXPECT_EQ(h.trimmed(24), "");
    // Entries that have left the screen must have been created too.
    for (int i = 1; i <= 40; ++i) EXPECT_TRUE(h.files.files.count(numbered_name(i)));
}

}  // namespace
}  // namespace nilfile::testing
