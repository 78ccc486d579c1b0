#include "sys/pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace velnm::sys {
namespace {

// The fields of a symbol record, preset to marks that show which were
// written.
struct symbol_fields {
    char name[128] = "old";
    char def = '?';
    std::uint32_t value = 0x5555;
};

struct symbol_case {
    const char* line;
    int stored;
    const char* name;
    char def;
    std::uint32_t value;
};

constexpr std::uint32_t KEPT = 0x5555;

// A line as the reader leaves it: in a line buffer of 128 bytes, whose bytes
// after the line's end hold the rest of an earlier, longer line.
struct line_buffer {
    char text[128];
    explicit line_buffer(const char* line) {
        std::memset(text, 'G', sizeof text);
        std::strcpy(text, line);
    }
};

const symbol_case symbol_cases[] = {
    {"S main Def0004", 3, "main", 'D', 0x4},
    {"S wait Ref0000", 3, "wait", 'R', 0x0},
    {"Sx Def0010", 3, "x", 'D', 0x10},
    {"S\tx\t\tDef\t1abcd", 3, "x", 'D', 0x1abcd},
    {"S x DefABCD", 3, "x", 'D', 0xabcd},
    {"S x Def0x1F", 3, "x", 'D', 0x1f},
    {"S x Def0X1f", 3, "x", 'D', 0x1f},
    {"S x Def0x", 3, "x", 'D', 0x0},
    {"S x Def0xg", 3, "x", 'D', 0x0},
    {"S x Def-1", 3, "x", 'D', 0xffffffff},
    {"S x Def -2", 3, "x", 'D', 0xfffffffe},
    {"S x Def+10", 3, "x", 'D', 0x10},
    {"S x Def-0x10", 3, "x", 'D', 0xfffffff0},
    {"S x Def123456789", 3, "x", 'D', 0x23456789},  // modulo 2^32
    {"S x Def00000000000000000000000000000000000000000000000000000000000000000001", 3, "x", 'D', 1},
    {"S x Def12zz", 3, "x", 'D', 0x12},
    {"S x Defx12", 2, "x", 'D', KEPT},
    {"S x Def-", 2, "x", 'D', KEPT},
    {"S x Def", 2, "x", 'D', KEPT},
    {"S x D ef0010", 2, "x", 'D', KEPT},
    {"S x dEF1", 2, "x", 'd', KEPT},
    {"S n\xe9 Def1", 3, "n\xe9", 'D', 1},  // high bytes are not white space
    {"S y", 1, "y", '?', KEPT},
    {"S", 0, "old", '?', KEPT},
    {"S   ", 0, "old", '?', KEPT},
    {" S y Def0020", 0, "old", '?', KEPT},
    {"T y Def0020", 0, "old", '?', KEPT},
    {"S\vy\fDef\r7", 3, "y", 'D', 7},
    // Names long enough to be read in words of eight bytes.
    {"S abcdefghijklmnop Def1", 3, "abcdefghijklmnop", 'D', 1},
    {"S 12345678\tDef2", 3, "12345678", 'D', 2},
    {"S 1234567\vDef3", 3, "1234567", 'D', 3},
    {"S abcdefg\x01hijklmn\x1fop\x7f Def4", 3, "abcdefg\x01hijklmn\x1fop\x7f", 'D', 4},
    {"S \xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xa0 Def5", 3, "\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xa0", 'D', 5},
};

TEST(Pattern, SymbolRecords) {
    for (const symbol_case& c : symbol_cases) {
        symbol_fields f;
        int stored = scan<"S %s %cef%x">(line_buffer(c.line).text, as_name(f.name), &f.def, &f.value);
        EXPECT_EQ(stored, c.stored) << c.line;
        EXPECT_STREQ(f.name, c.name) << c.line;
        EXPECT_EQ(f.def, c.def) << c.line;
        EXPECT_EQ(f.value, c.value) << c.line;
    }
}

struct area_case {
    const char* line;
    int stored;
    const char* name;
    std::uint32_t size;
    std::uint32_t flags;
};

const area_case area_cases[] = {
    {"A _CODE size 2e flags 0", 3, "_CODE", 0x2e, 0},
    {"Acode size 4 flags 8 and more", 3, "code", 4, 8},
    {"A _DATA size 6", 2, "_DATA", 6, KEPT},
    {"A _DATA size zz flags 1", 1, "_DATA", KEPT, KEPT},
    {"A _DATA sizes 6 flags 1", 1, "_DATA", KEPT, KEPT},
    {"A _DATA size6 flags1", 3, "_DATA", 6, 1},
    {"A _DATA size6flags1", 2, "_DATA", 0x6f, KEPT},  // "f" is a digit of the size
    {" A _CODE size 2e flags 0", 0, "old", KEPT, KEPT},
    {"A", 0, "old", KEPT, KEPT},
};

TEST(Pattern, AreaRecords) {
    for (const area_case& c : area_cases) {
        char name[128] = "old";
        std::uint32_t size = KEPT, flags = KEPT;
        int stored = scan<"A %s size %x flags %x\n">(line_buffer(c.line).text, as_name(name), &size, &flags);
        EXPECT_EQ(stored, c.stored) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_EQ(size, c.size) << c.line;
        EXPECT_EQ(flags, c.flags) << c.line;
    }
}

// The name ends at its first byte below 0x21, wherever that stands in the
// word of eight bytes read at once, and whatever bytes follow it: a byte
// just above the hit ("!" is 0x21), white space, further control codes, or
// the rest of a longer line left in the buffer past the line's end.
TEST(Pattern, ANameEndsAtItsFirstByteBelow0x21InTheLine) {
    const symbol_case cases[] = {
        {"Sa Def123", 3, "a", 'D', 0x123},
        {"S abc Def0010", 3, "abc", 'D', 0x10},
        {"S a! Def1", 3, "a!", 'D', 1},
        {"S !!!!!!!\tDef2", 3, "!!!!!!!", 'D', 2},
        {"S abcdefg! Def3", 3, "abcdefg!", 'D', 3},
        {"S a\x01\x02 Def4", 3, "a\x01\x02", 'D', 4},
        {"S a\x20\x01 Def5", 2, "a", '\x01', KEPT},  // the "\x01" stands where "D" should
    };
    for (const symbol_case& c : cases) {
        for (std::size_t at = 0; at < 8; ++at) {  // every place of the name in a word
            std::string line = "S" + std::string(at, ' ') + (c.line + 1);
            symbol_fields f;
            int stored = scan<"S %s %cef%x">(line_buffer(line.c_str()).text, as_name(f.name), &f.def, &f.value);
            EXPECT_EQ(stored, c.stored) << line;
            EXPECT_STREQ(f.name, c.name) << line;
            EXPECT_EQ(f.value, c.value) << line;
        }
    }
}

TEST(Pattern, BytesLeftInTheBufferByALongerLineAreNotRead) {
    line_buffer buf("A abc size 10 flags 0");
    std::strcpy(buf.text, "S x Def");
    symbol_fields f;
    f.value = 0x10;
    EXPECT_EQ(scan<"S %s %cef%x">(buf.text, as_name(f.name), &f.def, &f.value), 2);
    EXPECT_STREQ(f.name, "x");
    EXPECT_EQ(f.def, 'D');
    EXPECT_EQ(f.value, 0x10u);

    std::strcpy(buf.text, "S yy");
    EXPECT_EQ(scan<"S %s %cef%x">(buf.text, as_name(f.name), &f.def, &f.value), 1);
    EXPECT_STREQ(f.name, "yy");
}

TEST(Pattern, ANameTooLongForItsFieldIsCutAndConsumedWhole) {
    char name[4];
    std::size_t length = 99;
    std::uint32_t v = 0;
    EXPECT_EQ(scan<"S %s %x">(line_buffer("S abcdef 9").text, as_name(name, &length), &v), 2);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(v, 9u);
}

TEST(Pattern, GivesTheLengthOfTheNameItStores) {
    for (const char* line : {"S abcdefghijklmnopq Def1", "S ab\x01" "cdefghijklmnopq Def1", "S a", "S"}) {
        char name[128] = "old";
        std::size_t length = 3;
        scan<"S %s">(line_buffer(line).text, as_name(name, &length));
        EXPECT_EQ(length, std::strlen(name)) << line;
    }
}

TEST(Pattern, ANameOf126CharactersIsKeptWhole) {
    std::string line = "S" + std::string(126, 'n');
    char name[128];
    EXPECT_EQ(scan<"S %s">(line_buffer(line.c_str()).text, as_name(name)), 1);
    EXPECT_EQ(std::string(name), std::string(126, 'n'));
}

// The word-wide digit run against the byte-by-byte rule: the same end and
// the same value, from any value before it, wherever the limit falls.
void expect_same_run(const std::string& digits, std::uint32_t before = 0) {
    std::string buf = digits + std::string(16, '\0');
    std::uint32_t ignored = 0;
    const auto run = static_cast<unsigned>(hex_run_plain(buf.data(), ignored) - buf.data());
    ASSERT_EQ(hex_digits(load_le64(buf.data())), run < 8 ? run : 8u) << digits;
    for (std::size_t limit = 0; limit <= buf.size(); ++limit) {
        std::uint32_t plain = before, fast = before;
        const char* plain_end = hex_run_plain(buf.data(), plain);
        const char* fast_end = hex_run(buf.data(), buf.data() + limit, fast);
        ASSERT_EQ(fast_end - buf.data(), plain_end - buf.data()) << digits << " limit " << limit;
        ASSERT_EQ(fast, plain) << digits << " limit " << limit;
    }
}

TEST(Pattern, ReadsDigitsEightAtATimeAsOneAtATime) {
    const char* const cases[] = {
        "", "0", "9", "a", "f", "A", "F", "g", "G", "@", "`", "/", ":", "0004", "3A0F8", "deadBEEF", "DEADBEEF0",
        "123456789abcdef0123", "12zz", "1\r\n", "1 2", "ffffffffffffffff", "0x10", "\xb0\xc1", "7\xe6", "fF\xff",
    };
    for (const char* c : cases) {
        expect_same_run(c);
        expect_same_run(c, 0x89abcdefu);
    }
    std::uint32_t v = 0;
    EXPECT_EQ(hex_word(load_le64("3A0F8\n\0\0"), v), 5u);
    EXPECT_EQ(v, 0x3a0f8u);
}

TEST(Pattern, ReadsRandomDigitRunsAsOneAtATime) {
    std::mt19937 rng(41);
    const std::string digits = "0123456789abcdefABCDEF";
    for (int round = 0; round < 20000; ++round) {
        std::string run;
        for (std::size_t n = rng() % 20; n > 0; --n) run += digits[rng() % digits.size()];
        // Then a byte that may or may not be a digit, and more.
        run += static_cast<char>(rng());
        for (std::size_t n = rng() % 4; n > 0; --n) run += rng() % 2 ? digits[rng() % digits.size()] : static_cast<char>(rng());
        std::uint32_t plain = static_cast<std::uint32_t>(rng()), fast = plain;
        std::string buf = run + std::string(16, '\0');
        const char* plain_end = hex_run_plain(buf.data(), plain);
        const char* fast_end = hex_run(buf.data(), buf.data() + buf.size(), fast);
        ASSERT_EQ(fast_end, plain_end) << run;
        ASSERT_EQ(fast, plain) << run;
        const auto count = static_cast<unsigned>(plain_end - buf.data());
        ASSERT_EQ(hex_digits(load_le64(buf.data())), count < 8 ? count : 8u) << run;
    }
}

// The count of digits against the rule for every byte in every place of
// a word of digits.
TEST(Pattern, CountsTheDigitsOfAWordAsOneAtATime) {
    for (unsigned at = 0; at < 8; ++at) {
        for (int b = 0; b < 256; ++b) {
            std::string word = "0aF9fA15";
            word[at] = static_cast<char>(b);
            const std::string buf = word + std::string(8, '\0');
            std::uint32_t ignored = 0;
            const auto run = static_cast<unsigned>(hex_run_plain(buf.data(), ignored) - buf.data());
            ASSERT_EQ(hex_digits(load_le64(buf.data())), run < 8 ? run : 8u) << at << " " << b;
        }
    }
}

}  // namespace
}  // namespace velnm::sys
