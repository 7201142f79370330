#include <gtest/gtest.h>

#include <string>

#include "host/dos_fs/directory_index.hpp"

namespace nilfile::host {
namespace {

std::string found(const DirectoryIndex& index, std::string_view name) {
    const auto hit = index.find(name);
    return hit ? std::string(*hit) : std::string("<none>");
}

TEST(DosFsDirectoryIndex, ExactMatchFirstThenFirstInByteOrder) {
    DirectoryIndex index;
    for (const char* name : {"abc.txt", "aBC.txt", "Abc.txt", "ABC.TXT", "other", "ÄBC.TXT"})
        index.add(name);
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"ABC.TXT", "ABC.TXT"},  // exact
        {"abc.txt", "abc.txt"},  // exact, though others sort first
        {"ABC.txt", "ABC.TXT"},  // 'A' 'B' 'C' sorts before "Abc.txt"
        {"OTHER", "other"},
        {"OTHER.", "<none>"},
        {"ÄBC.TXT", "ÄBC.TXT"},
        {"äBC.TXT", "<none>"},  // only ASCII letters fold
        {"MISSING", "<none>"},
        {"", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(found(index, c.name), c.expected) << c.name;
}

TEST(DosFsDirectoryIndex, FirstInByteOrderWithoutExactMatch) {
    DirectoryIndex index;
    for (const char* name : {"readme.txt", "Readme.txt", "README.txt"}) index.add(name);
    EXPECT_EQ(found(index, "README.TXT"), "README.txt");
}

TEST(DosFsDirectoryIndex, AddingTwiceKeepsOneEntry) {
    DirectoryIndex index;
    index.add("same");
    index.add("same");
    index.add("SAME");
    EXPECT_EQ(index.size(), 2u);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(found(index, "SAME"), "<none>");
}

TEST(DosFsDirectoryIndex, FindsEveryNameOfALargeDirectory) {
    DirectoryIndex index;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) index.add("file" + std::to_string(i) + ".dat");
    ASSERT_EQ(index.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string upper = "FILE" + std::to_string(i) + ".DAT";
        ASSERT_EQ(found(index, upper), "file" + std::to_string(i) + ".dat");
    }
    EXPECT_EQ(found(index, "FILE20000.DAT"), "<none>");
}

}  // namespace
}  // namespace nilfile::host
