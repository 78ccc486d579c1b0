/*
 * Tests the matcher on single names, with and without case folding, and then the expansion of
 * whole paths over a small scratch tree. Expansion returns sorted paths, so results compare
 * directly with lists in byte order.
 */
#include "sys/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"

namespace velnm::sys {
namespace {

struct match_case {
    const char* pattern;
    const char* name;
    bool matches;
};

// In "[]a]" a "]" that comes first is a member and does not close the set; in "[a-]" the "-" has
// only "]" after it, so it is no range.
const match_case match_cases[] = {
    {"*.obj", "a.obj", true},
    {"*.obj", ".obj", true},  // dot names are the caller's concern
    {"*.obj", "a.obj.bak", false},
    {"*", "", true},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYbZ", false},
    {"?.o", "a.o", true},
    {"?.o", "ab.o", false},
    {"[ab]1", "b1", true},
    {"[ab]1", "c1", false},
    {"[a-c]x", "bx", true},
    {"[!a-c]x", "bx", false},
    {"[^a-c]x", "dx", true},
    {"[]a]", "]", true},
    {"[a-]", "-", true},
    {"x[", "x[", true},  // an open set is a plain "["
    {"x[ab", "x[ab", true},
    {"\\*", "\\abc", true},  // a backslash is a plain character
    {"*\xe9", "caf\xe9", true},
    {"[\x80-\xff]", "\xe9", true},
    {"A*", "abc", false},
};

TEST(Wildcard, MatchesByteForByte) {
    for (const match_case& c : match_cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name, false), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(Wildcard, FoldsCaseWhenAsked) {
    EXPECT_TRUE(wildcard_match("*.OBJ", "a.obj", true));
    // The range's bounds and the name's character are all folded, so "A-C" takes "b".
    EXPECT_TRUE(wildcard_match("[A-C]x", "bX", true));
    EXPECT_FALSE(wildcard_match("*.OBJ", "a.obj", false));
}

// "*" reaches neither .git nor .c.obj, as a leading dot needs a dot in the pattern.
TEST(Wildcard, ExpandsThroughFolders) {
    velnm::testing::scratch_dir dir;
    for (const char* name : {"lib/a.obj", "lib/b.obj", "src/a.obj", "src/.c.obj", ".git/a.obj", "top.obj"})
        dir.file(name, "");
    std::string d = dir.path() + "/";
    using strings = std::vector<std::string>;
    EXPECT_EQ(match_paths(d + "*/a.obj"), (strings{d + "lib/a.obj", d + "src/a.obj"}));
    EXPECT_EQ(match_paths(d + "*/*.obj"), (strings{d + "lib/a.obj", d + "lib/b.obj", d + "src/a.obj"}));
    EXPECT_EQ(match_paths(d + "src/.*"), (strings{d + "src/.c.obj"}));
    // top.obj matches "*" too, but with the separator added it names no existing path and is
    // dropped.
    EXPECT_EQ(match_paths(d + "*/"), (strings{d + "lib/", d + "src/"}));
    EXPECT_EQ(match_paths(d + "*//b.obj"), (strings{d + "lib//b.obj"}));
    EXPECT_EQ(match_paths(d + "none/*.obj"), strings{});
    EXPECT_EQ(match_paths(d + "*/missing.obj"), strings{});
}

}  // namespace
}  // namespace velnm::sys
