// The simple symbol line read straight from the raw text against the
// general read of the same line: wherever the first takes a line, both
// take the same bytes and leave the same fields and the same listing.
#include "parallel/simple_symbol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "parallel/cuts.h"

namespace velnm::parallel {
namespace {

// What a listing is told, one symbol line at a time.
struct told {
    static constexpr bool partial = true;
    std::string lines;
    void heading(const lister_state& s) { lines += "H " + std::string(s.headname) + "\n"; }
    void symbol(const lister_state& s, char type) {
        lines += std::string(1, type) + " " + std::string(s.symname, s.symlen) + " " + std::to_string(s.value) + " " +
                 std::string(1, s.defchar) + " " + std::to_string(s.unknown) + "\n";
    }
};

// A state with every field set, and with fields unknown, as a worker has.
lister_state some_state(bool unknown) {
    lister_state s{};
    if (unknown) {
        unknown_state(s);
        return s;
    }
    start_state(s);
    std::strcpy(s.symname, "before");
    s.symlen = 6;
    s.defchar = 'R';
    s.value = 77;
    return s;
}

struct read_result {
    std::size_t taken;
    std::string lines;
    std::string name;
    char defchar;
    std::uint32_t value;
    unsigned unknown;
};

read_result by_simple(const std::string& text, bool unknown, std::size_t limit = SIMPLE_SYMBOL_LINE) {
    lister_state s = some_state(unknown);
    told out;
    std::size_t taken = list_simple_symbol(text.data(), s, out, limit);
    return {taken, out.lines, {s.symname, s.symlen}, s.defchar, s.value, s.unknown};
}

read_result by_general(const std::string& text, bool unknown, bool raw) {
    lister_state s = some_state(unknown);
    told out;
    std::size_t taken = raw ? next_raw_line_piece(text.data(), text.size()) : next_line_piece(text.data(), text.size());
    list_record(s, out);
    return {taken, out.lines, {s.symname, s.symlen}, s.defchar, s.value, s.unknown};
}

// The line with more text after it, so that 64 bytes may be read.
std::string padded(const std::string& line) { return line + "S next Def0001\r\nA _CODE size 2 flags 0\r\n" + std::string(64, 'p'); }

// Checks that where the simple read takes the line, the general one reads
// it alike, in raw text and, without carriage returns, in translated text.
void expect_same(const std::string& line) {
    std::string text = padded(line);
    for (bool unknown : {false, true}) {
        read_result simple = by_simple(text, unknown);
        if (simple.taken == 0) continue;
        // A text that ends before the line's line feed leaves the line alone.
        read_result cut = by_simple(text, unknown, simple.taken - 1);
        EXPECT_EQ(cut.taken, 0u) << line;
        EXPECT_EQ(cut.lines, "") << line;
        EXPECT_EQ(cut.name, some_state(unknown).symname) << line;
        EXPECT_EQ(by_simple(text, unknown, simple.taken).taken, simple.taken) << line;
        for (bool raw : {true, false}) {
            if (!raw && text.find('\r') < simple.taken) continue;
            read_result general = by_general(text, unknown, raw);
            EXPECT_EQ(simple.taken, general.taken) << line;
            EXPECT_EQ(simple.lines, general.lines) << line;
            EXPECT_EQ(simple.name, general.name) << line;
            EXPECT_EQ(simple.defchar, general.defchar) << line;
            EXPECT_EQ(simple.value, general.value) << line;
            EXPECT_EQ(simple.unknown, general.unknown) << line;
        }
    }
}

bool taken(const std::string& line) { return by_simple(padded(line), false).taken != 0; }

#if defined(__SSE2__)
TEST(SimpleSymbol, TakesTheCommonFormsAsTheGeneralReadDoes) {
    const char* const simple[] = {
        "S main Def0004\r\n", "S main Def0004\n", "S wait Ref0000\r\n", "S x DefABCD\n", "S x Defabcd\n",
        "S x Def0\n", "S x Def123456789\n", "S x Def12zz\n", "S x Def1 and more\r\n", "S n\xe9 Def5\n",
        "S a ?ef7\n", "S a \x7f" "ef7\n", "S a Def0y\n", "S abcdefghijklmnopq Def1\n",
        "S abcdefghijklmnopqrstuvw Def1\r\n",  // 32 bytes with its line feed
    };
    for (const char* line : simple) {
        EXPECT_TRUE(taken(line)) << line;
        expect_same(line);
    }
}

TEST(SimpleSymbol, LeavesEveryOtherFormToTheGeneralRead) {
    const char* const other[] = {
        " S x Def1\n", "S\tx Def1\n", "S  x Def1\n", "S x  Def1\n", "S x\tDef1\n", "S x Def 1\n", "S x Def-1\n",
        "S x Def+1\n", "S x Def0x1F\n", "S x Def0X1F\n", "S x Def\n", "S x Dxf1\n", "S x Dex1\n", "S x D\n",
        "S x\n", "S\n", "S x\x01y Def1\n", "S x Def1\rX\n", "S x Def1\r\r\n", "S \r\n",
        "S abcdefghijklmnopqrstuvwx Def1\r\n",  // 33 bytes with its line feed
        "T x Def1\n", "A _CODE size 2 flags 0\n", "L0 main\n",
    };
    for (const char* line : other) EXPECT_FALSE(taken(line)) << line;
    EXPECT_FALSE(taken(std::string("S x\0y Def1\n", 11)));
    EXPECT_FALSE(taken(std::string("S x \0ef1\n", 9)));
}

// Lines made of the bytes the forms turn on, most of them close to the
// simple form: wherever the simple read takes one, the general read agrees.
TEST(SimpleSymbol, AgreesWithTheGeneralReadOnRandomLines) {
    std::mt19937 random(12345);
    const std::string bytes = std::string("S DRef0xX19aFg-+ \t\r\n\x01\x7f\x80\xff", 25) + std::string(1, '\0');
    auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    int simple = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string line = "S ";
        for (int n = random() % 12; n > 0; --n) line += pick("abcxyz_9\x80");
        line += " Def";
        for (int n = random() % 10; n > 0; --n) line += pick("0123456789abcdefABCDEF");
        line += random() % 2 ? "\r\n" : "\n";
        // Change a few bytes anywhere.
        for (int n = random() % 3; n > 0; --n) line[random() % line.size()] = pick(bytes);
        expect_same(line);
        simple += taken(line);
        if (HasFailure()) return;
    }
    EXPECT_GT(simple, 50000);  // the simple form is common among them
}
#endif

}  // namespace
}  // namespace velnm::parallel
