#include "sys/byteorder.h"

#include <gtest/gtest.h>

namespace velnm::sys {
namespace {

TEST(ByteOrder, TheFirstByteInMemoryIsTheLowestOfTheWord) {
    const char bytes[] = "\x01\x02\x03\x04\x05\x06\x07\x88\x99";
    EXPECT_EQ(load_le64(bytes), 0x8807060504030201ull);
    EXPECT_EQ(load_le64(bytes + 1), 0x9988070605040302ull);  // any alignment
}

}  // namespace
}  // namespace velnm::sys
