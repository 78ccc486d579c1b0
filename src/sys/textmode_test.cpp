/*
 * Checks both carriage-return translations against a simple byte-at-a-time model. A table pins
 * down short cases by hand, then seeded random blocks compare the model with the block version and
 * the in-place one. The waiting-carriage-return flag is compared along with the text, because the
 * next block of a stream starts from it.
 */
#include "sys/textmode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velnm::sys {
namespace {

// The rule one byte at a time, as plainly as it can be said.
std::string plain(const std::string& in, bool& keep) {
    std::string out;
    for (char c : in) {
        if (keep) {
            out += c;
            keep = false;
        } else if (c == '\r') {
            keep = true;
        } else {
            out += c;
        }
    }
    return out;
}

// The output starts as long as the input, the most that the translation can write, and is then cut
// to the count returned.
std::string fast(const std::string& in, bool& keep) {
    std::string out(in.size(), '#');
    out.resize(drop_carriage_returns(in.data(), in.size(), out.data(), keep));
    return out;
}

struct row {
    std::string in;
    bool keep_before;
    std::string out;
    bool keep_after;
};

TEST(Textmode, DropsEachCarriageReturnAndKeepsTheByteAfterIt) {
    // Every row is under 128 bytes, too short for the 64-byte group loop, so these exercise the
    // bytewise rule. In the last row, 17 carriage returns make eight pairs that each leave one,
    // and the seventeenth is left waiting.
    const row rows[] = {
        {"", false, "", false},
        {"", true, "", true},
        {"a\r\nb\r\n", false, "a\nb\n", false},
        {"\r\r\n", false, "\r\n", false},
        {"\r\r\r\r", false, "\r\r", false},
        {"\r\r\r", false, "\r", true},
        {"ab\r", false, "ab", true},
        {"\rab", true, "\rab", false},
        {"\r\x1a", false, "\x1a", false},
        {std::string(40, 'x') + "\r" + std::string(40, 'y') + "\r", false, std::string(40, 'x') + std::string(40, 'y'), true},
        {std::string(15, 'x') + "\r\r" + std::string(20, 'y'), false, std::string(15, 'x') + "\r" + std::string(20, 'y'), false},
        {std::string(16, 'x') + "\r", false, std::string(16, 'x'), true},
        {std::string(17, '\r'), false, std::string(8, '\r'), true},
    };
    for (const row& r : rows) {
        bool keep = r.keep_before;
        EXPECT_EQ(fast(r.in, keep), r.out) << r.in.size() << " bytes";
        EXPECT_EQ(keep, r.keep_after) << r.in.size() << " bytes";
    }
}

TEST(Textmode, AgreesWithTheBytewiseRuleOnRandomBlocks) {
    std::mt19937 gen(13);
    // Alphabets from dense carriage returns to rare ones, with line feeds.
    const std::string alphabets[] = {"\r", "\r\n", "\ra", "\r\nabc", "\r\n\x1a\0xyzxyzxyz"};
    for (int round = 0; round < 4000; ++round) {
        const std::string& alpha = alphabets[round % 5];
        // Lengths run from 0 to 399, so blocks fall on both sides of the 128 bytes that the group
        // loop needs; 399 bytes take five groups and leave 79 for the tail.
        std::string in(gen() % 400, ' ');
        for (char& c : in) c = alpha[gen() % alpha.size()];
        bool keep_before = gen() % 2 != 0;
        bool keep_plain = keep_before, keep_fast = keep_before;
        std::string want = plain(in, keep_plain);
        ASSERT_EQ(fast(in, keep_fast), want) << "round " << round;
        ASSERT_EQ(keep_fast, keep_plain) << "round " << round;
        // In place, from a clean start, a carriage return at the end dropped.
        bool clean = false;
        std::string copy = in;
        copy.resize(drop_carriage_returns_in_place(copy.data(), copy.size()));
        ASSERT_EQ(copy, plain(in, clean)) << "round " << round;
    }
}

}  // namespace
}  // namespace velnm::sys
