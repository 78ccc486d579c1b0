#include "name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shared_names.h"

namespace velnm {
namespace {

// Growing as names come, or made room for ahead: before the first name,
// or half-way, with names in it to place again (more room than names, and
// less).
TEST(NameTable, FindsEachNameAgainAcrossGrowth) {
    struct room_made {
        int at_name;
        std::size_t names;
    };
    for (room_made room : {room_made{-1, 0}, {0, 100000}, {25000, 300000}, {25000, 30000}}) {
        name_table table;
        std::unordered_map<std::string, std::uint32_t> plain;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 50000; ++i) {
                if (round == 0 && i == room.at_name) table.expect(room.names);
                std::string name = "n" + std::to_string(i * 7919 % 50021);
                std::uint32_t id = table.find_or_add(name).id;
                auto [it, added] = plain.emplace(name, id);
                EXPECT_EQ(it->second, id) << name;
                EXPECT_EQ(table.name(id), name);
            }
        }
        EXPECT_EQ(table.size(), plain.size());
    }
}

TEST(NameTable, EmptyAndLongNamesAreNamesToo) {
    name_table table;
    std::string longest(127, '\xff');
    std::uint32_t empty = table.find_or_add("").id;
    std::uint32_t big = table.find_or_add(longest).id;
    EXPECT_NE(empty, big);
    EXPECT_EQ(table.find_or_add("").id, empty);
    EXPECT_EQ(table.find_or_add(longest).id, big);
    EXPECT_EQ(table.name(big), longest);
}

TEST(NameTable, FindsTheNamesAgainOnceItsLookUpsHaveEnded) {
    name_table table;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("x" + std::to_string(i));
    for (const std::string& n : names) table.find_or_add(n);
    table.end_lookups();
    for (std::uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(table.find_or_add(names[i]).id, i);
    EXPECT_EQ(table.find_or_add("new").id, names.size());
    EXPECT_EQ(table.size(), names.size() + 1);
}

// Batches of look-ups, with names repeated inside a batch and across the
// table's growth, give what one look-up after another gives.
TEST(NameTable, LooksUpABatchAsOneNameAfterAnother) {
    name_table batched, single;
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) names.push_back(std::string(static_cast<std::size_t>(i % 40), 'a') + std::to_string(i * 31 % 7001));
    for (std::size_t first = 0; first < names.size(); first += 100) {
        std::string_view views[100];
        name_table::found got[100];
        for (std::size_t i = 0; i < 100; ++i) views[i] = names[first + i];
        batched.find_or_add_all(views, 100, got);
        for (std::size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(got[i].id, single.find_or_add(views[i]).id) << views[i];
            EXPECT_EQ(got[i].head, batched.head(got[i].id));
        }
    }
    for (std::uint32_t id = 0; id < single.size(); ++id) EXPECT_EQ(batched.name(id), single.name(id));
}

// A name comes with a mark and flags of 0, which stay as the owner sets
// them, by index or through the head a look-up gives, across the growth.
TEST(NameTable, KeepsEachNamesMarkAndFlags) {
    name_table table;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        name_table::found f = table.find_or_add("m" + std::to_string(i));
        EXPECT_EQ(name_table::mark_at(f.head), 0u);
        EXPECT_EQ(name_table::flags_at(f.head), 0);
        name_table::set_mark_at(f.head, i + 0x01020300u);
        name_table::flags_at(f.head) = static_cast<std::uint8_t>(i % 3);
    }
    for (std::uint32_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(table.mark(i), i + 0x01020300u);
        ASSERT_EQ(table.flags(i), i % 3);
        ASSERT_EQ(table.find_or_add("m" + std::to_string(i)).head, table.head(i));
    }
    table.set_mark(7, 0);
    EXPECT_EQ(table.mark(7), 0u);
    EXPECT_EQ(table.name(7), "m7");
}

// The hash reads no byte past the name, and every byte of it counts.
TEST(NameTable, HashesEveryByteOfTheNameAndNoMore) {
    char buf[40];
    for (std::size_t n = 1; n <= 32; ++n) {
        std::memset(buf, 'q', sizeof buf);
        std::uint32_t h = hash_name(buf, n);
        buf[n] = 'r';
        EXPECT_EQ(hash_name(buf, n), h) << n;
        for (std::size_t i = 0; i < n; ++i) {
            buf[i] = 'p';
            EXPECT_NE(hash_name(buf, n), h) << n << " " << i;
            buf[i] = 'q';
        }
    }
}

// Threads that look up overlapping names at once, while another makes room
// for more: each name has one index, whoever added it, and the merged
// table holds it at that index's place.
TEST(SharedNameTable, GivesEachNameOneIndexWhateverThreadAddsIt) {
    shared_name_table shared;
    constexpr int THREADS = 4, NAMES = 20000;
    std::vector<std::vector<std::uint32_t>> ids(THREADS, std::vector<std::uint32_t>(NAMES));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            // Each thread its own order over the same names: steps prime to NAMES.
            // Two of them one name at a time, two in batches (of more names
            // than one look-up takes, and of a few), each name twice.
            constexpr int STEPS[THREADS] = {1, 3, 7, 9};
            std::vector<std::string> names;
            for (int i = 0; i < NAMES; ++i) names.push_back("name" + std::to_string((i * STEPS[t]) % NAMES));
            if (t % 2 == 0) {
                for (int i = 0; i < NAMES; ++i) ids[t][(i * STEPS[t]) % NAMES] = shared.find_or_add(names[i]);
                return;
            }
            std::vector<std::string_view> views(names.begin(), names.end());
            views.insert(views.end(), names.begin(), names.end());
            std::vector<std::uint32_t> got(views.size());
            const std::size_t batch = t == 1 ? 1300 : 37;
            for (std::size_t first = 0; first < views.size(); first += batch)
                shared.find_or_add_all(&views[first], std::min(batch, views.size() - first), &got[first]);
            for (int i = 0; i < NAMES; ++i) {
                ASSERT_EQ(got[i], got[NAMES + i]);
                ids[t][(i * STEPS[t]) % NAMES] = got[i];
            }
        });
    threads.emplace_back([&] {
        for (std::uint64_t names = 10000; names <= 1000000; names *= 2) shared.expect(names);
    });
    for (std::thread& t : threads) t.join();
    for (int t = 1; t < THREADS; ++t) ASSERT_EQ(ids[t], ids[0]);
    name_table all = shared.merged();
    ASSERT_EQ(all.size(), std::size_t{NAMES});
    std::vector<bool> seen(NAMES, false);
    for (int n = 0; n < NAMES; ++n) {
        std::uint32_t at = shared.final_index(ids[0][n]);
        ASSERT_EQ(all.name(at), "name" + std::to_string(n));
        ASSERT_FALSE(seen[at]);
        seen[at] = true;
    }
}

}  // namespace
}  // namespace velnm
