// The lister's reading of a line where it lies against its reading of the
// same line from the line buffer: the same fields set, the same listing,
// for every line the in-place read takes and every line it leaves.
#include "lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velnm {
namespace {

// What a listing is told, with the fields as they stood.
template <bool Partial>
struct told {
    static constexpr bool partial = Partial;
    std::string lines;
    void heading(const lister_state& s) { lines += "H " + std::string(heading_of(s)) + "\n"; }
    void symbol(const lister_state& s, char type) {
        lines += std::string(1, type) + " " + std::string(s.symname, s.symlen) + " " + std::to_string(s.value) + " " +
                 std::string(1, s.defchar) + " " + std::to_string(s.unknown) + "\n";
    }
};

// The same for a listing that prints simple symbol records from where they
// lie: their value worked out from their digits one at a time.
struct told_in_place : told<false> {
    void simple_symbol(const velnm::simple_symbol& r, char type) {
        std::uint32_t value = 0;
        const char* end = sys::hex_run_plain(r.digits, value);
        EXPECT_EQ(end - r.digits, r.ndigits);
        lines += std::string(1, type) + " " + std::string(r.name, r.namelen) + " " + std::to_string(value) + " " +
                 std::string(1, r.defchar) + " 0\n";
    }
};

// The same for a listing from an unknown state (a worker's), which prints
// a simple symbol record where it lies only where its plain line needs no
// field that is still unknown; the fields told are those it would have.
struct told_in_place_partial : told<true> {
    bool plain = true;
    const lister_state* state = nullptr;
    void simple_symbol(const velnm::simple_symbol& r, char type) {
        // Its type letter needs no field the line does not give.
        EXPECT_EQ(state->unknown & symbol_needs(*state) & ~unsigned{FIELD_NAME | FIELD_VALUE}, 0u);
        std::uint32_t value = 0;
        sys::hex_run_plain(r.digits, value);
        lines += std::string(1, type) + " " + std::string(r.name, r.namelen) + " " + std::to_string(value) + " " +
                 std::string(1, r.defchar) + " " + std::to_string(state->unknown & ~unsigned{FIELD_NAME | FIELD_VALUE}) +
                 "\n";
    }
};

// A state with every field set, as a run has after some lines, or with
// every field unknown, as a worker starts.
lister_state some_state(bool unknown) {
    lister_state s{};
    if (unknown) {
        unknown_state(s);
        return s;
    }
    start_state(s);
    std::strcpy(s.symname, "before");
    s.symlen = 6;
    std::strcpy(s.areaname, "_DATA");
    find_area_letter(s);
    s.defchar = 'R';
    s.value = 77;
    return s;
}

struct outcome {
    std::string lines;
    std::string fields;
};

std::string fields_of(const lister_state& s) {
    return std::string(heading_of(s)) + "|" + s.areaname + "|" + s.area_letter + "|" + std::string(s.symname, s.symlen) +
           "|" + std::to_string(std::strlen(s.symname)) + "|" + s.defchar + "|" + std::to_string(s.value) + "|" +
           std::to_string(s.unknown);
}

// The line as the line read gives it: in the line buffer, without its line feed.
template <bool Partial>
outcome by_line_buffer(const std::string& text, bool unknown) {
    lister_state s = some_state(unknown);
    told<Partial> out;
    std::memset(ib, 'G', NINPUT);
    std::memcpy(ib, text.data(), text.size());
    ib[text.size()] = '\0';
    list_record(s, out);
    return {out.lines, fields_of(s)};
}

// The pieces of text[0..n) walked where they lie, each record the walk
// leaves to the line buffer read from there: the bytes taken.
template <class Listing>
std::size_t list_pieces(const char* text, std::size_t n, bool raw, lister_state& s, Listing& out) {
    sys::piece_walk walk(text, n, raw);
    std::size_t taken = 0;
    while (next_record(walk, taken, s, out, [] { return false; })) list_record(s, out);
    return taken;
}

// The same line where it lies, ended by `end`, with other lines after it.
template <bool Partial, class Listing = told<Partial>>
outcome in_place(const std::string& text, const std::string& end, bool unknown) {
    lister_state s = some_state(unknown);
    Listing out;
    if constexpr (requires { out.state; }) out.state = &s;
    std::string buf = text + end + "S next Def0001\nA _CODE size 2 flags 0\n" + std::string(128, 'p');
    const std::size_t n = text.size() + end.size();
    std::size_t taken = list_pieces(buf.data(), n, end == "\r\n", s, out);
    // Only a CR LF across two chunks of the masks is left to the line read.
    EXPECT_TRUE(taken == n || (taken == 0 && end == "\r\n" && text.size() % 64 == 63)) << text;
    if (taken == 0) return by_line_buffer<Partial>(text, unknown);
    return {out.lines, fields_of(s)};
}

void expect_same(const std::string& text) {
    for (const char* end : {"\n", "\r\n"}) {
        for (bool unknown : {false, true}) {
            outcome want = unknown ? by_line_buffer<true>(text, true) : by_line_buffer<false>(text, false);
            outcome got = unknown ? in_place<true>(text, end, true) : in_place<false>(text, end, false);
            EXPECT_EQ(got.lines, want.lines) << text;
            EXPECT_EQ(got.fields, want.fields) << text;
            got = unknown ? in_place<true, told_in_place_partial>(text, end, true)
                          : in_place<false, told_in_place>(text, end, false);
            EXPECT_EQ(got.lines, want.lines) << text;
            EXPECT_EQ(got.fields, want.fields) << text;
        }
    }
}

TEST(Lister, ReadsALineInPlaceAsFromTheLineBuffer) {
    const std::string nul(1, '\0');
    const std::string cases[] = {
        "S main Def0004", "S wait Ref0000", "S x Def3A0F8", "S x Def123456789", "S x Def0123456789abcdefABCDEF",
        "S x Def0x1F", "S x Def0X1f", "S x Def0", "S x Def", "S x Defg", "S x Def-1", "S x Def+1", "S x Def 10",
        "S x  Def1", "S  x Def1", "S\tx Def1", "S x\tDef1", "Sx Def1", "S x D ef1", "S x Dex1", "S x Df1",
        "S x \x01" "ef1", "S x \xc4" "ef1", "S \xe9t\xe9 Def1", "S a\x01z Def1", "S a" + nul + "z Def1",
        "S a Def1" + nul + "2", "S a Def12 tail", "S " + std::string(31, 'n') + " Def1",
        "S " + std::string(32, 'n') + " Def2", "S " + std::string(118, 'n') + " Def3", "S", "S ", "S a", "S a ",
        "S a D", "S a De", "S a Def", " S a Def1", "\tS a Def1", "  L0 x", "A _CODE size 2e flags 0",
        "A _DATA size 6 flags 0", "A _BSS size 10 flags 0", "A _CODE1 size 1 flags 0", "A _COD size 1 flags 0",
        "Acode size 4 flags 0", "A x", "A", "L0 blink", "L0", "L 0 x", "L1 x", "L0 " + std::string(40, 'h'),
        "T 01 02 03", "R 00", "", " ", "\t\t", nul + "S a Def1", "s a Def1", "Z", "\xd3 a Def1",
        "A x size 10 flags 0", "A x size 0x10 flags 0", "A x size", "A x size ", "A x  size 1", "A x size -1",
        "A x size +1", "A x size 123456789abc flags 1", "A " + std::string(40, 'n') + " size 5 flags 0",
        "A " + std::string(31, 'n') + " size 5", "A x size 5" + nul + "1", "A x" + nul + " size 5", "A\tx size 1",
        "A x sizes 1", "A x size 1 flags", "A x size g", "A x size\t1", "A x Size 1", "A x size fFfF0 tail",
        "A _CODE size 1", "A _BSS size 2", "A _DATA size 3 flags", "Ax size 1", "A  x size 1", "A size 1",
        "L0 a-b", "L0 a b", "L0 -x", "L0 \x01x", "L0  x", "L0\tx", "L0x", "L0 x.y$z_1", "L0 \xe9t\xe9",
        "L0 " + std::string(31, 'h'), "L0 " + std::string(32, 'h'), "L0 " + std::string(33, 'h') + "-t",
        "L0 a" + nul + "b", "L0 ", "L00 x",
    };
    for (const std::string& c : cases) expect_same(c);
}

TEST(Lister, ReadsRandomLinesInPlaceAsFromTheLineBuffer) {
    std::mt19937 rng(31);
    const std::string parts[] = {"S", " ", "  ", "\t", "x", "name", "Def", "Ref", "D", "ef", "0x", "0X", "1",
                                 "ff", "FFFF", "123456789", "g", "-", "+", std::string(1, '\0'), "\x01", "\xe9",
                                 "A", "L0", "_CODE", "size", "flags", std::string(33, 'n'), "A x size ",
                                 " size "};
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        for (std::size_t n = 1 + rng() % 8; n > 0 && line.size() < 100; --n) line += parts[rng() % std::size(parts)];
        if (rng() % 2 == 0) line = (rng() % 3 == 0 ? "A " : "S ") + line;
        line.resize(std::min<std::size_t>(line.size(), NINPUT - 2));  // a piece that a line feed ends
        expect_same(line);
    }
}

// The end of a name found 32 bytes at a time against the byte-by-byte
// rule: every byte in every place, and random bytes near the bound.
TEST(Lister, FindsTheEndOfANameAsByteByByte) {
    for (unsigned at = 0; at < 33; ++at) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes(40, 'n');
            bytes[at] = static_cast<char>(b);
            EXPECT_EQ(lister_detail::first_low_byte(bytes.data()), lister_detail::first_low_byte_plain(bytes.data()))
                << at << " " << b;
        }
    }
    std::mt19937 rng(43);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(32, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? 0x1c + rng() % 8 : rng());
        EXPECT_EQ(lister_detail::first_low_byte(bytes.data()), lister_detail::first_low_byte_plain(bytes.data()));
    }
    EXPECT_EQ(lister_detail::first_low_byte_plain(std::string(32, '!').data()), 32u);
    EXPECT_EQ(lister_detail::first_low_byte_plain("ab cd" "efghijklmnopqrstuvwxyz0123456"), 2u);
}

TEST(Lister, KnowsTheThreeAreaNamesWholeAndCaseSensitively) {
    const std::pair<const char*, char> cases[] = {
        {"_CODE", 'T'}, {"_DATA", 'D'}, {"_BSS", 'B'}, {"_code", '?'}, {"CODE", '?'}, {"_CODE1", '?'},
        {"_BS", '?'},   {"_BSSX", '?'}, {"", '?'},     {"_DAT", '?'},  {"_DATA_", '?'},
    };
    for (const auto& [name, letter] : cases) {
        lister_state s{};
        std::memset(s.areaname, 'Z', sizeof s.areaname);
        std::strcpy(s.areaname, name);
        find_area_letter(s);
        EXPECT_EQ(s.area_letter, letter) << name;
    }
}

// A whole text listed by the walk and by the line read's lines one by one.
TEST(Lister, ListsTheHeldPiecesOfATextAsLineByLine) {
    std::mt19937 rng(37);
    const std::string lines[] = {"S main Def0004", "S x Ref0000", "S u DefaBC", "S v Def123456789", "S w Def",
                                 "T 01 02", "A _CODE size 2 flags 0", "A _DATA size 123456789 flags 1",
                                 "A q size 0x4 flags 0", "L0 m",
                                 " S y Def1", "S " + std::string(40, 'q') + " Def5", std::string(140, 'S'), "",
                                 // A record that takes the name of the last line printed where it lay.
                                 "S", "S n"};
    for (int round = 0; round < 500; ++round) {
        const bool crlf = round % 2 != 0;
        std::string text;
        for (int n = static_cast<int>(rng() % 30); n > 0; --n) text += lines[rng() % std::size(lines)] + (crlf ? "\r\n" : "\n");
        std::string buf = text + std::string(128, 'p');
        lister_state a = some_state(false), b = some_state(false), c = some_state(false);
        told<false> walked, one_by_one;
        told_in_place walked_in_place;
        std::size_t taken = list_pieces(buf.data(), text.size(), crlf, a, walked);
        EXPECT_EQ(list_pieces(buf.data(), text.size(), crlf, c, walked_in_place), taken);
        EXPECT_EQ(walked_in_place.lines, walked.lines);
        EXPECT_EQ(fields_of(c), fields_of(a));
        // From an unknown state, as a worker lists: printed where they lie
        // once an area record has made the type letters known.
        lister_state d = some_state(true), e = some_state(true);
        told<true> walked_partial;
        told_in_place_partial walked_partial_in_place;
        walked_partial_in_place.state = &e;
        EXPECT_EQ(list_pieces(buf.data(), text.size(), crlf, d, walked_partial), taken);
        EXPECT_EQ(list_pieces(buf.data(), text.size(), crlf, e, walked_partial_in_place), taken);
        EXPECT_EQ(walked_partial_in_place.lines, walked_partial.lines);
        EXPECT_EQ(fields_of(e), fields_of(d));
        // The line read's lines of what the walk took.
        std::string plain;
        for (char c : text.substr(0, taken))
            if (c != '\r') plain += c;
        std::size_t from = 0;
        while (from < plain.size()) {
            std::size_t lf = plain.find('\n', from);
            std::string piece;
            if (lf != std::string::npos && lf - from < NINPUT - 1) {
                piece = plain.substr(from, lf - from);
                from = lf + 1;
            } else {
                piece = plain.substr(from, NINPUT - 1);
                from += piece.size();
            }
            std::memcpy(ib, piece.data(), piece.size());
            ib[piece.size()] = '\0';
            list_record(b, one_by_one);
        }
        EXPECT_EQ(walked.lines, one_by_one.lines);
        EXPECT_EQ(fields_of(a), fields_of(b));
        // Raw text leaves a line as long as a piece to the line read.
        if (!crlf) {
            EXPECT_EQ(taken, text.size()) << "every line lies whole in the text";
        }
    }
}

}  // namespace
}  // namespace velnm
