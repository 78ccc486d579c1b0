/*
 * Checks the loads and the store against fixed byte patterns, whose expected words are the same on
 * little- and big-endian machines.
 */
#include "sys/byteorder.h"

#include <gtest/gtest.h>

#include <string>

namespace velnm::sys {
namespace {

TEST(ByteOrder, TheFirstByteInMemoryIsTheLowestOfTheWord) {
    const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x88\x99";
    EXPECT_EQ(load_le64(bytes), 0x8807060504030201ull);
    EXPECT_EQ(load_le64(bytes + 1), 0x9988070605040302ull);  // any alignment
    EXPECT_EQ(load_le32(bytes), 0x04030201u);
    EXPECT_EQ(load_le32(bytes + 5), 0x99880706u);
}

TEST(ByteOrder, StoresTheLowestByteOfTheWordFirst) {
    // One spare byte on each side must stay zero, showing that the store writes exactly eight.
    char bytes[10] = {};
    store_le64(bytes + 1, 0x8807060504030201ull);
    EXPECT_EQ(std::string(bytes, 10), std::string("\0\x01\x02\x03\x04\x05\x06\x07\x88\0", 10));
    EXPECT_EQ(load_le64(bytes + 1), 0x8807060504030201ull);
}

}  // namespace
}  // namespace velnm::sys
