#include "flat_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velnm {
namespace {

// Values appended across many growths read back as a vector holds them,
// for values of four bytes and of a pointer's size alike.
TEST(FlatArray, KeepsEveryValueAcrossGrowth) {
    flat_array<std::uint32_t> numbers;
    flat_array<const char*> pointers;
    std::vector<std::uint32_t> plain;
    static const char text[] = "abcdefgh";
    EXPECT_TRUE(numbers.empty());
    for (std::uint32_t i = 0; i < 100000; ++i) {
        numbers.push_back(i * 2654435761u);
        pointers.push_back(text + i % 8);
        plain.push_back(i * 2654435761u);
        if (i % 9973 == 0) {
            ASSERT_EQ(numbers.back(), plain.back());
        }
    }
    ASSERT_EQ(numbers.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(numbers[i], plain[i]) << i;
        ASSERT_EQ(pointers[i], text + i % 8) << i;
    }
    numbers[5] = 7;
    EXPECT_EQ(*(numbers.begin() + 5), 7u);
    EXPECT_EQ(static_cast<std::size_t>(numbers.end() - numbers.begin()), plain.size());
}

}  // namespace
}  // namespace velnm
