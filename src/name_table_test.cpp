#include "name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace velnm {
namespace {

TEST(NameTable, FindsEachNameAgainAcrossGrowth) {
    name_table table;
    std::unordered_map<std::string, std::uint32_t> plain;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 50000; ++i) {
            std::string name = "n" + std::to_string(i * 7919 % 50021);
            std::uint32_t id = table.find_or_add(name);
            auto [it, added] = plain.emplace(name, id);
            EXPECT_EQ(it->second, id) << name;
            EXPECT_EQ(table.name(id), name);
        }
    }
    EXPECT_EQ(table.size(), plain.size());
}

TEST(NameTable, EmptyAndLongNamesAreNamesToo) {
    name_table table;
    std::string longest(127, '\xff');
    std::uint32_t empty = table.find_or_add("");
    std::uint32_t big = table.find_or_add(longest);
    EXPECT_NE(empty, big);
    EXPECT_EQ(table.find_or_add(""), empty);
    EXPECT_EQ(table.find_or_add(longest), big);
    EXPECT_EQ(table.name(big), longest);
}

}  // namespace
}  // namespace velnm
