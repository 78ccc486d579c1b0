#include "sys/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"

namespace velnm::sys {
namespace {

using strings = std::vector<std::string>;

using namespace std::string_view_literals;

struct split_case {
    std::string_view text;
    strings words;
};

const split_case split_cases[] = {
    {"", {}},
    {" \t\r\n ", {}},
    {"a b\tc\r\nd", {"a", "b", "c", "d"}},
    {"\"two words\" 'and more'", {"two words", "and more"}},
    {"pre\"mid dle\"post", {"premid dlepost"}},
    {"'it\"s' \"it's\"", {"it\"s", "it's"}},
    {"\\\"q\\\" \"in\\\"side\"", {"\"q\"", "in\"side"}},
    {"dir\\file c:\\x\\ \\n", {"dir\\file", "c:\\x\\", "\\n"}},
    {"\"\" ''", {"", ""}},
    {"\"unterminated quote", {"unterminated quote"}},
    {"a\0b\0\0\"c\0d\""sv, {"a", "b", "c", "d"}},  // a zero byte separates, even in quotes
};

TEST(Startup, SplitsWordsAtWhiteSpaceWithQuotes) {
    for (const split_case& c : split_cases) {
        strings got;
        for (const word& w : split_words(c.text)) got.push_back(w.text);
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST(Startup, OnlyUnquotedWordsAreWildcards) {
    std::vector<word> w = split_words("*.obj \"*.obj\" a?b x[12] \\\"* plain");
    ASSERT_EQ(w.size(), 6u);
    EXPECT_TRUE(has_wildcard(w[0]));
    EXPECT_FALSE(has_wildcard(w[1]));
    EXPECT_TRUE(has_wildcard(w[2]));
    EXPECT_TRUE(has_wildcard(w[3]));
    EXPECT_FALSE(has_wildcard(w[4]));
    EXPECT_FALSE(has_wildcard(w[5]));
}

// Arguments as a shell hands them over: already expanded.
strings prepare(const strings& argv_words) {
    std::vector<word> command;
    for (const std::string& s : argv_words) command.push_back({s, true});
    return prepare_args(command);
}

TEST(Startup, ReplacesResponseFilesByTheirWords) {
    velnm::testing::scratch_dir dir;
    std::string list = dir.file("list", "a.obj  \"b c.obj\"\r\n@other -x\n");
    dir.file("other", "never read\n");
    EXPECT_EQ(prepare({"velnm", "first", "@" + list, "last"}),
              (strings{"velnm", "first", "a.obj", "b c.obj", "@other", "-x", "last"}));
}

TEST(Startup, LeavesAnUnreadableResponseFileAsItIs) {
    velnm::testing::scratch_dir dir;
    EXPECT_EQ(prepare({"velnm", "@" + dir.path() + "/missing", "@" + dir.path(), "@"}),
              (strings{"velnm", "@" + dir.path() + "/missing", "@" + dir.path(), "@"}));
    EXPECT_EQ(prepare({"@" + dir.path() + "/missing"}), (strings{"@" + dir.path() + "/missing"}));
}

TEST(Startup, AnEmptyResponseFileGivesNoWords) {
    velnm::testing::scratch_dir dir;
    EXPECT_EQ(prepare({"velnm", "@" + dir.file("empty", " \n")}), (strings{"velnm"}));
}

TEST(Startup, ExpandsWildcardsOfResponseFilesInByteOrder) {
    velnm::testing::scratch_dir dir;
    for (const char* name : {"b.obj", "a.obj", "B.obj", "_z.obj", ".hidden.obj", "c.rel", "a1.obj"})
        dir.file(name, "");
    std::string d = dir.path() + "/";
    std::string list = dir.file("list", d + "*.obj '" + d + "*.obj' " + d + "?.obj " + d + "[ab]*.obj " +
                                            d + "none*.obj");
    EXPECT_EQ(prepare({"velnm", "@" + list}),
              (strings{"velnm", d + "B.obj", d + "_z.obj", d + "a.obj", d + "a1.obj", d + "b.obj",
                       d + "*.obj", d + "B.obj", d + "a.obj", d + "b.obj", d + "a.obj", d + "a1.obj",
                       d + "b.obj", d + "none*.obj"}));
}

TEST(Startup, TakesTypedArgumentsAsTheShellGaveThem) {
    EXPECT_EQ(prepare({"velnm", "*.obj", "\"q\"", "a b"}), (strings{"velnm", "*.obj", "\"q\"", "a b"}));
}

}  // namespace
}  // namespace velnm::sys
