// The index of a directory's names of other case: only names with a small
// letter are kept, and a name in capitals finds the first of them in byte
// order that equals it ignoring case.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/dos_fs/variant_index.hpp"

namespace nilfile::host {
namespace {

std::string variant_of(const CaseIndex& index, const std::string& capital_name) {
    const auto found = index.first_variant(capital_name);
    return found ? std::string(*found) : std::string("<none>");
}

CaseIndex listed(std::initializer_list<const char*> names) {
    CaseIndex index;
    for (const char* name : names) index.list(name);
    index.end_listing();
    return index;
}

std::string numbered(const char* format, int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

TEST(DosFsCaseIndex, FirstInByteOrderAmongTheNamesOfOtherCase) {
    // \xc4\x42\x43 is "ÄBC" in Latin-1, \xe4\x42\x43 "äBC", \xe4\x62\x63 "äbc".
    const CaseIndex index = listed({"abc.txt", "aBC.txt", "Abc.txt", "ABC.TXT", "other", "\xc4\x42\x43.TXT",
                                    "readme.txt", "Readme.txt", "README.txt", "\xe4\x62\x63.txt"});
    const struct {
        const char* name;
        const char* variant;
    } cases[] = {
        {"ABC.TXT", "Abc.txt"},  // 'A' sorts before 'a', and "Abc" before "aBC"
        {"OTHER", "other"},
        {"README.TXT", "README.txt"},              // 'E' sorts before 'e'
        {"\xc4\x42\x43.TXT", "<none>"},            // in capitals: not kept, found by its exact name
        {"\xe4\x42\x43.TXT", "\xe4\x62\x63.txt"},  // only ASCII letters fold; the high byte stays
        {"OTHER.", "<none>"},
        {"OTHE", "<none>"},
        {"MISSING", "<none>"},
        {"", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(variant_of(index, c.name), c.variant);
    }
    EXPECT_EQ(index.size(), 8u) << "the two names in capitals are not kept";
}

TEST(DosFsCaseIndex, EntriesComeAndGo) {
    CaseIndex index = listed({"KEEP.TXT", "keep.doc"});
    index.add("NEW.TXT");
    index.add("new.doc");
    index.add("new.doc");  // a name the index has already
    index.add("New.doc");
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(variant_of(index, "NEW.DOC"), "New.doc");
    index.remove("New.doc");
    EXPECT_EQ(variant_of(index, "NEW.DOC"), "new.doc");
    index.remove("new.doc");
    EXPECT_EQ(variant_of(index, "NEW.DOC"), "<none>");
    index.remove("never.doc");
    index.remove("NEW.TXT");
    EXPECT_EQ(variant_of(index, "KEEP.DOC"), "keep.doc");
    EXPECT_EQ(index.size(), 1u);
}

TEST(DosFsCaseIndex, ADirectoryInCapitalsCostsNothingAndALargeOneIsFoundWhole) {
    CaseIndex capitals;
    for (int i = 0; i < 20000; ++i) capitals.list(numbered("FILE%05d.DAT", i));
    capitals.end_listing();
    EXPECT_EQ(capitals.size(), 0u);

    CaseIndex index;
    for (int i = 19999; i >= 0; --i) index.list(numbered("file%05d.doc", i));
    index.end_listing();
    ASSERT_EQ(index.size(), 20000u);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(variant_of(index, numbered("FILE%05d.DOC", i)), numbered("file%05d.doc", i)) << i;
        ASSERT_EQ(variant_of(index, numbered("FILE%05d.DAT", i)), "<none>") << i;
    }
}

}  // namespace
}  // namespace nilfile::host
