/*
 * Compares the entry sorts and size assignment with slow, plainly written versions of the same
 * rules, and checks how the arena lays names out. Random input comes from fixed seeds, so a
 * failure repeats with the seed or round it prints. The sort tests compare input positions rather
 * than names, so lines that tie must also come out in the right order. To get those positions, one
 * path maps arena offsets back to indices and the other carries the index as the entry's value.
 */
#include "sorted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "name_arena.h"

namespace velnm {
namespace {

struct line {
    std::uint32_t value;
    std::string name;
    std::size_t input;  // position in the input
    std::uint32_t size = 0;
};

// Names that share long beginnings and differ in length, with high bytes,
// so that the eight-byte keys tie often and the arena has to decide.
std::vector<line> random_lines(unsigned seed, std::size_t count) {
    std::mt19937 gen(seed);
    const std::string stems[] = {"",
                                 "a",
                                 "uart_put",
                                 "uart_putc",
                                 "uart_putchar_now",
                                 "\xe9t\xe9",
                                 "Z",
                                 "a_name_of_forty_bytes_that_others_share_",
                                 std::string(120, 'x')};
    std::vector<line> lines;
    for (std::size_t i = 0; i < count; ++i) {
        // The modulus is the number of stems; the empty stem lets a name consist only of the
        // random tail, or of nothing.
        std::string name = stems[gen() % 9];
        for (unsigned k = gen() % 9; k > 0; --k) name += static_cast<char>(gen() % 2 ? 'a' + gen() % 3 : 0x80 + gen() % 3);
        // Only the 120-byte stem with all 8 tail bytes gets here: 128 bytes, cut to 127.
        if (name.size() > 127) name.resize(127);
        // Three in four values fall in 0 to 2, so ties are frequent and later sort keys get used;
        // the rest span 32 bits. Sizes below are drawn the same way.
        lines.push_back({static_cast<std::uint32_t>(gen() % 4 == 0 ? gen() : gen() % 3), name, i,
                         static_cast<std::uint32_t>(gen() % 4 == 0 ? gen() : gen() % 3)});
    }
    return lines;
}

// The rule written plainly: a stable sort on whole strings.
std::vector<std::size_t> plain_order(std::vector<line> lines, sort_order sort, bool reverse) {
    auto by_name = [](const line& a, const line& b) {
        // Bytes compare as unsigned: where char is signed, 0x80 would otherwise sort before 'a'.
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    };
    // For sort_order::input none of the three branches runs, and the lines stay as they came.
    if (sort == sort_order::numeric)
        std::stable_sort(lines.begin(), lines.end(), [&](const line& a, const line& b) {
            return a.value != b.value ? a.value < b.value : by_name(a, b);
        });
    if (sort == sort_order::name) std::stable_sort(lines.begin(), lines.end(), by_name);
    if (sort == sort_order::size)
        std::stable_sort(lines.begin(), lines.end(), [&](const line& a, const line& b) {
            // Equal sizes fall back to the numeric rule, value and then name.
            if (a.size != b.size) return a.size < b.size;
            return a.value != b.value ? a.value < b.value : by_name(a, b);
        });
    // Reversing after the stable sort turns ties around too: equal lines from inputs 3 and 5 come
    // out as 5, 3.
    if (reverse) std::reverse(lines.begin(), lines.end());
    std::vector<std::size_t> order;
    for (const line& l : lines) order.push_back(l.input);
    return order;
}

// Runs the lines through the arena and order_entries, then gives the input positions in sorted
// order, comparable with plain_order's result.
std::vector<std::size_t> entry_order(const std::vector<line>& lines, sort_order sort, bool reverse) {
    name_arena names;
    std::vector<sorted_entry> entries;
    std::vector<std::uint32_t> offsets;
    for (const line& l : lines) {
        // Each name with its size after it, as the listing with sizes keeps it.
        std::uint32_t offset = names.add(l.name.c_str(), l.name.size() + 1, sizeof(std::uint32_t));
        offsets.push_back(offset);
        entries.push_back(make_entry(offset, l.value, 'T', l.name.data(), l.name.size()));
        // The size goes into the four bytes requested from the arena with the name, so the add has
        // to come first.
        set_size_in(names, entries.back(), l.size);
    }
    order_entries(entries, names, sort, reverse);
    std::vector<std::size_t> order;
    // An entry's offset identifies its line, which needs a different offset for each added name,
    // even when the texts are equal.
    for (const sorted_entry& e : entries)
        order.push_back(static_cast<std::size_t>(std::find(offsets.begin(), offsets.end(), e.offset) - offsets.begin()));
    return order;
}

TEST(Sorted, OrderEqualsAPlainStableSort) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::vector<line> lines = random_lines(seed, 300);
        for (sort_order sort : {sort_order::input, sort_order::numeric, sort_order::name, sort_order::size})
            for (bool reverse : {false, true})
                EXPECT_EQ(entry_order(lines, sort, reverse), plain_order(lines, sort, reverse))
                    << "seed " << seed << " sort " << static_cast<int>(sort) << " reverse " << reverse;
    }
}

// Names that agree before a depth, keyed from there, sort as whole names.
TEST(Sorted, OrderByNameFromWhatTheNamesShare) {
    // The depths lie on both sides of the eight-byte key length; 17 takes the whole shared string.
    for (std::size_t depth : {0, 1, 2, 8, 9, 17}) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            std::vector<line> lines = random_lines(seed, 300);
            std::string shared = std::string("memcpy_aaaaaaaaa1").substr(0, depth);
            for (line& l : lines) l.name = shared + l.name;
            name_arena names;
            std::vector<sorted_entry> entries;
            for (const line& l : lines) {
                std::uint32_t offset = names.add(l.name.c_str(), l.name.size() + 1);
                // The value carries the input position, so the order can be read back without
                // searching offsets.
                entries.push_back(make_entry(offset, static_cast<std::uint32_t>(l.input), 'T', l.name.data(),
                                             l.name.size(), depth));
            }
            // The depth must be the one the keys were made with.
            order_by_name(entries.data(), entries.data() + entries.size(), names, depth);
            std::vector<std::size_t> order;
            for (const sorted_entry& e : entries) order.push_back(e.value);
            EXPECT_EQ(order, plain_order(lines, sort_order::name, false)) << "depth " << depth << " seed " << seed;
        }
    }
}

// The sizes of one area written plainly: for each definition, the least
// greater value among the definitions, or the area's size.
std::vector<std::uint32_t> plain_sizes(const std::vector<std::pair<std::uint32_t, char>>& symbols,
                                       std::uint32_t area_size) {
    std::vector<std::uint32_t> sizes;
    for (const auto& [value, type] : symbols) {
        if (type == 'U') {
            sizes.push_back(0);
            continue;
        }
        bool found = false;
        std::uint32_t next = 0;
        // The comparison is strict, so definitions at one value don't end each other and get the
        // same size. Entries of type 'U' end nothing.
        for (const auto& [other, other_type] : symbols)
            if (other_type != 'U' && other > value && (!found || other < next)) {
                found = true;
                next = other;
            }
        // A last value at or past the area's end gets 0, where the unsigned subtraction would
        // wrap.
        sizes.push_back(found ? next - value : area_size > value ? area_size - value : 0);
    }
    return sizes;
}

TEST(Sorted, SizesAreTheDistancesToTheNextValueOrTheAreaEnd) {
    std::mt19937 gen(7);
    // Shared by all rounds, so what an earlier round left in it must not change a later result.
    std::vector<std::uint64_t> scratch;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::pair<std::uint32_t, char>> symbols;
        // Small areas end below 40 while small values reach 49, so some symbols lie past the end.
        std::uint32_t area_size = gen() % 3 == 0 ? static_cast<std::uint32_t>(gen()) : gen() % 40;
        // The count may be 0, which covers an empty range.
        for (int n = static_cast<int>(gen() % 30); n > 0; --n) {
            std::uint32_t value = gen() % 5 == 0 ? static_cast<std::uint32_t>(gen()) : gen() % 50;
            symbols.push_back({value, "TDB?U"[gen() % 5]});
        }
        std::vector<sorted_entry> entries;
        for (const auto& [value, type] : symbols) entries.push_back(make_entry(0, value, type, "", 0));
        std::vector<std::uint32_t> got;
        // Sizes are expected in the order of the entries, not by value.
        assign_sizes(entries.data(), entries.data() + entries.size(), area_size, scratch, got);
        EXPECT_EQ(got, plain_sizes(symbols, area_size)) << "round " << round;
    }
}

TEST(Sorted, SizesOfTwoAtOneValueAndOnePastTheArea) {
    std::vector<sorted_entry> entries = {make_entry(0, 4, 'T', "", 0), make_entry(0, 0, 'U', "", 0),
                                         make_entry(0, 4, 'T', "", 0), make_entry(0, 0x10, 'T', "", 0),
                                         make_entry(0, 0x30, 'T', "", 0), make_entry(0, 2, 'T', "", 0)};
    std::vector<std::uint64_t> scratch;
    std::vector<std::uint32_t> got;
    assign_sizes(entries.data(), entries.data() + entries.size(), 0x20, scratch, got);
    // Both symbols at 4 reach to 0x10, giving 0xc. The one at 0x10 reaches to 0x30, although the
    // area ends at 0x20: the end counts only when no greater value exists. 0x30 is past it and
    // gets 0.
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0xc, 0, 0xc, 0x20, 0, 2}));
}

TEST(Sorted, ArenaLeavesZeroRoomAfterAName) {
    name_arena names;
    std::uint32_t a = names.add("ab", 3, 4);
    std::uint32_t b = names.add("c", 2);
    // Three bytes of name with its terminator plus four of room make 7.
    EXPECT_EQ(b, a + 7);
    // The explicit lengths keep the zeros in the comparison.
    EXPECT_EQ(std::string(names.at(a), 7), std::string("ab\0\0\0\0\0", 7));
}

TEST(Sorted, ArenaKeepsNamesAcrossBlocks) {
    name_arena names;
    std::string name(100, 'x');
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < 30000; ++i) {  // about three blocks
        name[0] = static_cast<char>('a' + i % 26);
        offsets.push_back(names.add(name.data(), name.size()));
    }
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    for (int i = 0; i < 30000; ++i) {
        // Checking the first and last bytes shows that a name can be read in one stretch from its
        // offset, also near a block's end.
        EXPECT_EQ(names.at(offsets[i])[0], 'a' + i % 26);
        EXPECT_EQ(names.at(offsets[i])[99], 'x');
    }
    // After clearing, offsets start from 0 again.
    names.clear();
    EXPECT_EQ(names.add("a", 1), 0u);
}

}  // namespace
}  // namespace velnm
