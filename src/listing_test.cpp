/*
 * Checks the symbol line printers, first against lines written out by hand, then the fast printers
 * against print_symbol_line. The rows written by hand settle what each format looks like, so that
 * print_symbol_line can stand as the reference in the later tests. The printers give the end of
 * what they wrote, and a string built from the buffer up to there shows wrong bytes and a wrong
 * length alike.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace velnm {
namespace {

// Prints one line without a size, and checks on the way that symbol_line_bound, told only the
// origin and the name's length, is no less than what was written.
std::string line(format form, const line_origin* origin, std::uint32_t value, char type, const std::string& name) {
    char buf[512];
    char* end = print_symbol_line(buf, form, origin, {value, type, name.data(), name.size()});
    EXPECT_LE(static_cast<std::size_t>(end - buf), symbol_line_bound(origin, name.size()));
    return {buf, end};
}

TEST(Listing, EachFormatWithAndWithoutTheFileName) {
    line_origin in_file{"blink.rel", false, {}};
    line_origin under_heading{"blink.rel", true, "blink"};
    // A heading that is switched on but empty still brings its separator: blink.rel::0004, where
    // in_file gives blink.rel:0004.
    line_origin empty_heading{"blink.rel", true, ""};
    struct row {
        format form;
        const line_origin* origin;
        std::uint32_t value;
        char type;
        const char* name;
        const char* want;
    };
    // In bsd the value is cut to its low 16 bits, so 0x3a0f8 shows as a0f8; posix shows all 32
    // bits in eight digits, 0003a0f8. A null origin leaves out the front of the line.
    const row rows[] = {
        {format::bsd, nullptr, 0x3a0f8, '?', "reset", "a0f8 ? reset\n"},
        {format::bsd, &in_file, 4, 'T', "main", "blink.rel:0004 T main\n"},
        {format::bsd, &under_heading, 4, 'T', "main", "blink.rel:blink:0004 T main\n"},
        {format::bsd, &empty_heading, 4, 'T', "main", "blink.rel::0004 T main\n"},
        {format::posix, nullptr, 0x3a0f8, '?', "reset", "reset ? 0003a0f8\n"},
        {format::posix, nullptr, 0, 'U', "wait", "wait U 00000000\n"},
        {format::posix, nullptr, 0xffffffffu, 'D', "x", "x D ffffffff\n"},
        {format::posix, &in_file, 4, 'T', "main", "blink.rel: main T 00000004\n"},
        {format::posix, &under_heading, 4, 'T', "main", "blink.rel[blink]: main T 00000004\n"},
        {format::just_symbols, nullptr, 4, 'T', "main", "main\n"},
        {format::just_symbols, &in_file, 4, 'T', "main", "blink.rel:main\n"},
        {format::just_symbols, &under_heading, 4, 'T', "main", "blink.rel:blink:main\n"},
    };
    for (const row& r : rows) EXPECT_EQ(line(r.form, r.origin, r.value, r.type, r.name), r.want);
}

TEST(Listing, EachFormatWithASize) {
    line_origin under_heading{"blink.rel", true, "blink"};
    struct row {
        format form;
        const line_origin* origin;
        std::uint32_t value, size;
        char type;
        const char* want;
    };
    // A size is cut like the value: 0x12345 shows as 2345 in bsd and as 00012345 in posix. In the
    // 'U' rows, of size 0, bsd puts four blanks where the size would stand, which keeps the letter
    // in its column, while posix ends the line after the value. just_symbols shows no size.
    const row rows[] = {
        {format::bsd, nullptr, 0x3a0f8, 0x12345, '?', "a0f8 2345 ? x\n"},
        {format::bsd, nullptr, 4, 0, 'U', "0004      U x\n"},
        {format::bsd, &under_heading, 4, 0xc, 'T', "blink.rel:blink:0004 000c T x\n"},
        {format::posix, nullptr, 0x3a0f8, 0x12345, '?', "x ? 0003a0f8 00012345\n"},
        {format::posix, nullptr, 0, 0, 'U', "x U 00000000\n"},
        {format::posix, &under_heading, 0xffffffffu, 1, 'D', "blink.rel[blink]: x D ffffffff 00000001\n"},
        {format::just_symbols, nullptr, 4, 8, 'T', "x\n"},
        {format::just_symbols, &under_heading, 4, 8, 'T', "blink.rel:blink:x\n"},
    };
    for (const row& r : rows) {
        char buf[512];
        symbol_fields f{r.value, r.type, "x", 1};
        char* end = print_sized_symbol_line(buf, r.form, r.origin, f, r.size);
        EXPECT_LE(static_cast<std::size_t>(end - buf), symbol_line_bound(r.origin, 1, true));
        EXPECT_EQ(std::string(buf, end), r.want);
    }
}

TEST(Listing, HeadingLine) {
    char buf[64];
    char* end = print_heading_line(buf, "blink");
    EXPECT_EQ(std::string(buf, end), "\nblink:\n");
    // An empty heading still gives the blank line and the colon.
    end = print_heading_line(buf, "");
    EXPECT_EQ(std::string(buf, end), "\n:\n");
}

TEST(Listing, FiltersTestTheTypeLetterAlone) {
    // Going through a std::string keeps the literal's closing zero byte out of the loop. Of the
    // letters tried, '?' counts as defined.
    for (char type : std::string("TDB?U")) {
        EXPECT_TRUE(shows(filter::all, type));
        EXPECT_EQ(shows(filter::undefined_only, type), type == 'U');
        EXPECT_EQ(shows(filter::defined_only, type), type != 'U');
    }
}

// The hot path's lines against the plain printer, for names of every
// length a line can hold and values that reach into every digit.
TEST(Listing, FastLinesEqualThePlainOnes) {
    // The bytes after the name are filled with printable characters too, for more than
    // LINE_NAME_COPY bytes past the longest name, so a fast printer that let any of them into its
    // line would differ from the plain one.
    char name[128 + LINE_NAME_COPY];
    for (std::size_t len = 0; len <= 127; ++len) {
        for (std::size_t i = 0; i < sizeof name; ++i) name[i] = static_cast<char>('!' + (i * 7 + len) % 90);
        for (std::uint32_t value : {0u, 0x1u, 0xabcdu, 0x12345678u, 0xffffffffu}) {
            for (format form : {format::bsd, format::posix, format::just_symbols}) {
                symbol_fields f{value, 'T', name, len};
                char fast[256], plain[256];
                char* fast_end = print_symbol_body_fast(fast, form, f);
                char* plain_end = print_symbol_line(plain, form, nullptr, f);
                EXPECT_EQ(std::string(fast, fast_end), std::string(plain, plain_end)) << len << " " << value;
            }
            char fast[256];
            char* fast_end = print_bsd_line_fast(fast, value, 'T', name, len);
            char plain[256];
            char* plain_end = print_symbol_line(plain, format::bsd, nullptr, {value, 'T', name, len});
            EXPECT_EQ(std::string(fast, fast_end), std::string(plain, plain_end)) << len << " " << value;
        }
    }
}

// The line printed from a value's digits against the plain printer given
// their value, read one digit at a time: every count of digits the fast
// path takes, both cases, and what stands before fewer than four.
TEST(Listing, LinesPrintedFromDigitsEqualThePlainOnes) {
    // The fixed seed gives the same rounds on every run, so a failure comes back.
    std::mt19937 rng(41);
    const char hex[] = "0123456789abcdefABCDEF";
    // With fewer than four digits, the bytes before them must not leak into the value, and these
    // fronts hold letters that are hex digits themselves, bytes above 0x7f, dots and zeros. The
    // third literal is in two pieces because \xff would otherwise take the e and f after it into
    // its escape.
    const std::string fronts[] = {"Def", "Ref", "\xff\xff" "ef", "....", "0000"};
    const std::string names[] = {"", "a", "main", std::string(31, 'n'), std::string(32, 'm'), std::string(100, 'l')};
    for (int round = 0; round < 20000; ++round) {
        // At most seven digits make 28 bits, so the value below cannot overflow.
        const unsigned n = 1 + static_cast<unsigned>(rng() % 7);
        std::string digits;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            char c = hex[rng() % (sizeof hex - 1)];
            digits += c;
            // Setting bit 0x20 makes a capital letter small, so 'B' and 'b' both count 11; the
            // digits 1aB give 1, then 0x1a, then 0x1ab.
            value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        const std::string line = fronts[rng() % std::size(fronts)] + digits + "\r\n";
        const std::string& name = names[rng() % std::size(names)];
        // Readable bytes follow the name, and a 'z' copied into the line beyond the name's length
        // would show.
        const std::string name_buf = name + std::string(LINE_NAME_COPY, 'z');
        const char type = "TDB?U"[rng() % 5];
        char fast[256], plain[256];
        // The first digit is found from the end, since the fronts differ in length: Def1aB with
        // its two line-end bytes is 8 long, and 8 - 2 - 3 = 3.
        char* fast_end =
            print_bsd_line_of_digits(fast, line.data() + line.size() - 2 - n, n, type, name_buf.data(), name.size());
        char* plain_end = print_symbol_line(plain, format::bsd, nullptr, {value, type, name.data(), name.size()});
        ASSERT_EQ(std::string(fast, fast_end), std::string(plain, plain_end)) << line;
    }
    // These results are written out by hand, so they also catch a mistake that both printers might
    // share: short values are filled with zeros, capitals become small, and of more than four
    // digits the last four stay.
    const std::pair<const char*, const char*> table[] = {
        {"Def1", "0001"}, {"DefA", "000a"}, {"Def1aB", "01ab"}, {"DefABCD", "abcd"},
        {"Def12345", "2345"}, {"Def1234567", "4567"}, {"DeffFfF", "ffff"},
    };
    for (const auto& [text, shown] : table) {
        const std::string t = text;
        const unsigned n = static_cast<unsigned>(t.size() - 3);
        char out[128];
        const std::string name = "x" + std::string(LINE_NAME_COPY, '\0');
        char* end = print_bsd_line_of_digits(out, t.data() + 3, n, 'U', name.data(), 1);
        EXPECT_EQ(std::string(out, end), std::string(shown) + " U x\n") << text;
    }
}

}  // namespace
}  // namespace velnm
