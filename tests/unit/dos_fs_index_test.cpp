/*
 * Checks the directory index, which tells whether a name in capitals is there as spelt or only in
 * another spelling, and the key containers CapitalNames and KeyTable with the search
 * lower_bound_of. A listing goes in through list and is closed by end_listing; add and remove then
 * change the index one name at a time. Questions take a key from key_of first, then pass it to
 * may_hold and first_variant. The containers and the search run on random keys from fixed seeds
 * and are compared with a standard container or algorithm, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/dos_fs/capital_names.hpp"
#include "host/dos_fs/directory_index.hpp"
#include "host/dos_fs/key_table.hpp"

namespace nilfile::host {
namespace {

// What the index answers for a name in capitals: "=" when an entry of
// exactly that name may be there, else the first entry spelt otherwise, else
// "<none>".
std::string answer(const DirectoryIndex& index, const std::string& name) {
    const std::uint32_t key = index.key_of(name);
    // A held key ends the search, so an exact name hides its variants: with both ABC.TXT and
    // Abc.txt listed the answer for ABC.TXT is "=".
    if (index.may_hold(key)) return "=";
    const auto variant = index.first_variant(name, key);
    return variant ? std::string(*variant) : std::string("<none>");
}

DirectoryIndex& listed(DirectoryIndex& index, std::initializer_list<const char*> names) {
    // Clearing first lets a test list the same index afresh; end_listing has to come before the
    // first question.
    index.clear();
    for (const char* name : names) index.list(name);
    index.end_listing();
    return index;
}

std::uint32_t one_key_for_all(std::string_view) { return 42; }

std::string numbered(const char* format, int n) {
    // snprintf cuts a name at 31 characters, which would turn different numbers into equal names;
    // the longest one made here, entry0099999.dat, has 16.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

TEST(DosFsDirectoryIndex, ExactNameFirstThenFirstInByteOrder) {
    // With every name under one key the answers are the same, only a name
    // that is not there may look as if it might be.
    for (const NameHash hash : {NameHash(folded_name_hash), NameHash(one_key_for_all)}) {
        const bool colliding = hash == NameHash(one_key_for_all);
        SCOPED_TRACE(colliding ? "one key for all" : "folded hash");
        DirectoryIndex index(hash);
        // \xc4\x42\x43 is "ÄBC" in Latin-1, \xe4\x42\x43 "äBC".
        listed(index, {"abc.txt", "aBC.txt", "Abc.txt", "ABC.TXT", "other", "\xc4\x42\x43.TXT", "readme.txt",
                       "Readme.txt", "README.txt"});
        // The variant column is checked for exact names too. ABC.TXT is there itself, yet its
        // first variant is Abc.txt, because 'A' (0x41) sorts before the 'a' (0x61) of aBC.txt and
        // abc.txt.
        const struct {
            const char* name;
            bool exact;
            const char* variant;
        } cases[] = {
            {"ABC.TXT", true, "Abc.txt"},
            {"OTHER", false, "other"},
            {"README.TXT", false, "README.txt"},  // 'E' sorts before 'e'
            {"\xc4\x42\x43.TXT", true, "<none>"},
            {"\xe4\x42\x43.TXT", false, "<none>"},  // only ASCII letters fold
            {"OTHER.", false, "<none>"},
            {"MISSING", false, "<none>"},
            {"", false, "<none>"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint32_t key = index.key_of(c.name);
            // Under one key for all, the listed ABC.TXT makes may_hold true for MISSING as well,
            // so a false can be expected from the folded hash alone. A true must hold under both.
            if (!colliding || c.exact) {
                EXPECT_EQ(index.may_hold(key), c.exact);
            }
            // Here a shared key is no excuse: the names themselves have to be compared, or MISSING
            // would be given some other entry.
            const auto variant = index.first_variant(c.name, key);
            EXPECT_EQ(variant ? std::string(*variant) : "<none>", c.variant);
        }
    }
}

TEST(DosFsDirectoryIndex, EntriesComeAndGo) {
    DirectoryIndex index;
    listed(index, {"KEEP.TXT", "keep.doc"});
    index.add("NEW.TXT");
    index.add("new.doc");
    // The second add must not count: KEEP.TXT, keep.doc, NEW.TXT and new.doc make the size 4, and
    // a single remove then has to be enough.
    index.add("new.doc");  // a name the index has already
    EXPECT_EQ(answer(index, "NEW.TXT"), "=");
    EXPECT_EQ(answer(index, "NEW.DOC"), "new.doc");
    EXPECT_EQ(index.size(), 4u);
    index.remove("new.doc");
    EXPECT_EQ(answer(index, "NEW.DOC"), "<none>");
    index.remove("NEW.TXT");
    EXPECT_EQ(answer(index, "NEW.TXT"), "<none>");
    index.remove("never.doc");
    EXPECT_EQ(answer(index, "KEEP.TXT"), "=");
    EXPECT_EQ(answer(index, "KEEP.DOC"), "keep.doc");
    EXPECT_EQ(index.size(), 2u);
}

TEST(DosFsDirectoryIndex, NamesSharingAKeyAreCountedApart) {
    // Every name has the same key: an entry that goes must not take the
    // other names' key with it, or they would look missing.
    DirectoryIndex index(one_key_for_all);
    // The shared key is held twice now. The steps below take that count to 1, 2, 1 and 0, and only
    // at 0 may a name be answered as missing.
    listed(index, {"FIRST.TXT", "SECOND.TXT"});
    EXPECT_EQ(answer(index, "THIRD.TXT"), "=") << "a name that is not there may look as if it might be";
    index.remove("FIRST.TXT");
    EXPECT_EQ(answer(index, "SECOND.TXT"), "=");
    index.add("THIRD.TXT");
    index.remove("SECOND.TXT");
    EXPECT_EQ(answer(index, "THIRD.TXT"), "=");
    index.remove("THIRD.TXT");
    EXPECT_EQ(answer(index, "THIRD.TXT"), "<none>");
    index.remove("THIRD.TXT");  // nothing left to remove
    // Had the remove before this taken the count below zero, this add would bring it back to zero
    // and FOURTH.TXT would look missing.
    index.add("FOURTH.TXT");
    EXPECT_EQ(answer(index, "FOURTH.TXT"), "=");
}

TEST(DosFsDirectoryIndex, FindsEveryNameOfALargeDirectory) {
    DirectoryIndex index;
    constexpr int count = 20000;
    index.clear();
    for (int i = 0; i < count; ++i) {
        index.list(numbered("FILE%05d.DAT", i));
        index.list(numbered("file%05d.doc", i));
    }
    index.end_listing();
    ASSERT_EQ(index.size(), 2u * count);
    int false_positives = 0;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(answer(index, numbered("FILE%05d.DAT", i)), "=") << i;
        ASSERT_EQ(answer(index, numbered("FILE%05d.DOC", i)), numbered("file%05d.doc", i)) << i;
        // With evenly spread keys, 20000 probes against 20000 held keys give about 400 million
        // chances in 4.3 thousand million, or 0.09 false positives expected, so a limit of two
        // leaves ample room.
        if (index.may_hold(index.key_of(numbered("MISS%05d.DAT", i)))) ++false_positives;
    }
    // Keys of 32 bits: a false positive among twenty thousand names is rare.
    EXPECT_LE(false_positives, 2);
}

TEST(DosFsDirectoryIndex, MemoryPerName) {
    // A million names in capitals: a key each, and no doubling.
    {
        DirectoryIndex index;
        constexpr int count = 1000000;
        for (int i = 0; i < count; ++i) index.list(numbered("F%07d.TXT", i));
        index.end_listing();
        // The limit is 6048576 bytes: four for a 32-bit key and one to spare per name, plus a
        // fixed mebibyte. The names alone, at 12 characters each, would take 12000000.
        EXPECT_LE(index.memory_bytes(), std::size_t{5} * count + std::size_t{1024} * 1024)
            << index.memory_bytes();
    }
    // A hundred thousand in small letters: kept whole, within 64 bytes each.
    {
        DirectoryIndex index;
        constexpr int count = 100000;
        for (int i = 0; i < count; ++i) index.list(numbered("entry%07d.dat", i));
        index.end_listing();
        // Each name has 16 characters, which leaves 48 bytes apiece for whatever the index keeps
        // beside it.
        EXPECT_LE(index.memory_bytes(), std::size_t{64} * count) << index.memory_bytes();
    }
}

TEST(DosFsDirectoryIndex, RunsOutOfMemoryWithinItsLimitAndAFailedAddChangesNothing) {
    // The names alone come to 1600000 characters against a limit of 65536 bytes, so the exception
    // has to come before the loop is through.
    EXPECT_THROW(
        {
            DirectoryIndex index(folded_name_hash, std::size_t{64} * 1024);
            for (int i = 0; i < 100000; ++i) index.list(numbered("entry%07d.dat", i));
        },
        std::bad_alloc);
    // Small letters and capitals are stored differently, whole names against keys, so each kind
    // has to meet the limit on its own.
    for (const char* format : {"name%05d.txt", "NAME%05d.TXT"}) {
        SCOPED_TRACE(format);
        DirectoryIndex index(folded_name_hash, std::size_t{32} * 1024);
        listed(index, {"A.TXT"});
        int added = 0;
        try {
            // Only the exception ends this loop. The counter moves after an add has returned, so
            // it holds the number of adds that succeeded and is also the number of the name that
            // failed.
            for (;; ++added) index.add(numbered(format, added));
        } catch (const std::bad_alloc&) {
        }
        EXPECT_GT(added, 0);
        EXPECT_LE(index.memory_bytes(), 32u * 1024);
        // The one extra is A.TXT from the listing; a failed add that was counted would show here.
        EXPECT_EQ(index.size(), static_cast<std::size_t>(added) + 1);
        EXPECT_EQ(answer(index, "A.TXT"), "=");
        for (int i = 0; i < added; ++i) {
            const std::string name = numbered(format, i);
            std::string capital = name;
            for (char& c : capital) c = to_capital(c);
            ASSERT_EQ(answer(index, capital), capital == name ? "=" : name);
        }
        // This is the name whose add threw: neither its key nor its small spelling may have stayed
        // behind.
        EXPECT_EQ(answer(index, numbered("NAME%05d.TXT", added)), "<none>");
    }
}

// The key multiset against a model, through many merges of its buffers.
TEST(DosFsCapitalNames, CountsMatchAModelThroughMerges) {
    for (const std::uint32_t spread : {0xffffffffu, 300u}) {  // keys spread evenly, or crowded
        SCOPED_TRACE(spread);
        MemoryBudget budget;
        CapitalNames names(budget);
        std::map<std::uint32_t, std::size_t> model;
        std::mt19937 random(7);
        // Keys run from 1 to spread, never 0. With a spread of 300 the 3000 listed keys repeat
        // about ten times each, which exercises the counts.
        auto key = [&] { return 1 + random() % spread; };
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t k = key();
            names.list(k);
            ++model[k];
        }
        names.end_listing();
        for (int step = 0; step < 60000; ++step) {
            const std::uint32_t k = key();
            // One step in three removes and the others add, so the set keeps growing and its
            // buffers keep filling.
            if (random() % 3 == 0) {
                names.remove(k);
                // Removing a key that is not held must change nothing. Looking it up also enters
                // it in the model with 0, so the checks below probe absent keys too.
                if (model[k] > 0) --model[k];
            } else {
                names.add(k);
                ++model[k];
            }
            if (step % 997 == 0) {
                for (const auto& [probe, expected] : model) {
                    ASSERT_EQ(names.count(probe), expected) << "key " << probe << " at step " << step;
                    ASSERT_EQ(names.contains(probe), expected > 0);
                }
            }
        }
        std::size_t total = 0;
        for (const auto& entry : model) total += entry.second;
        EXPECT_EQ(names.size(), total);
    }
}

TEST(DosFsCapitalNames, LowerBoundOfAnyArrangement) {
    std::mt19937 random(11);
    std::vector<std::vector<std::uint32_t>> arrays = {
        {}, {5}, std::vector<std::uint32_t>(1000, 7), {1, 2, 3, 0xffffffffu, 0xffffffffu}};
    std::vector<std::uint32_t> even(100000), clustered(100000);
    for (auto& k : even) k = static_cast<std::uint32_t>(random());
    // 99000 keys lie below 1000 and the rest are spread over the whole range, so a key's value
    // says little about its position.
    for (std::size_t i = 0; i < clustered.size(); ++i)
        clustered[i] =
            i < 99000 ? static_cast<std::uint32_t>(random() % 1000) : static_cast<std::uint32_t>(random());
    arrays.push_back(even);
    arrays.push_back(clustered);
    for (auto& keys : arrays) {
        std::sort(keys.begin(), keys.end());
        // The fixed probes sit on and beside the edges of the small arrays: among the thousand
        // sevens, 7 must give 0 and 8 must give 1000.
        std::vector<std::uint32_t> probes = {0, 1, 6, 7, 8, 999, 1000, 0xfffffffeu, 0xffffffffu};
        for (int i = 0; i < 2000; ++i) probes.push_back(static_cast<std::uint32_t>(random()));
        for (std::size_t i = 0; i < keys.size(); i += 97) probes.push_back(keys[i]);
        for (const std::uint32_t k : probes) {
            const auto expected =
                static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
            ASSERT_EQ(lower_bound_of(keys.data(), keys.size(), k), expected)
                << "key " << k << " of " << keys.size();
        }
    }
}

TEST(DosFsKeyTable, ErasingKeepsEveryOtherKeyReachable) {
    // Sixteen slots and keys that crowd a few home slots, wrapping round the
    // end: erasing must not break the probe run of the keys behind.
    MemoryBudget budget;
    KeyTable table(budget);
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        table.reset(8);
        std::multiset<std::uint32_t> model;
        while (!table.full()) {
            // Twelve different keys share four homes: 13, 29 and 45 all start at slot 13, while
            // 16, 32 and 48 start at slot 0, past the end. Repeats are likely and must be counted.
            const std::uint32_t k = 13 + 16 * (random() % 3) + (random() % 4);  // homes 13, 14, 15, 0
            table.insert(k);
            model.insert(k);
        }
        while (!model.empty()) {
            // The draw may hit a key already gone; erase_one must then return false and leave the
            // table alone.
            const std::uint32_t k = 13 + 16 * (random() % 3) + (random() % 4);
            const bool present = model.count(k) > 0;
            ASSERT_EQ(table.erase_one(k), present);
            // Erasing through find drops one copy, as erase_one does; erasing by value would drop
            // all equal keys from the model.
            if (present) model.erase(model.find(k));
            for (const std::uint32_t left : model) ASSERT_EQ(table.count(left), model.count(left));
        }
        EXPECT_TRUE(table.empty());
    }
}

}  // namespace
}  // namespace nilfile::host
