/*
 * Tests the preparation of the argument list, first its parts and then the whole. Tables of inputs
 * and expected results drive split_words and response_text directly. The other tests write
 * response files into a scratch directory and pass their paths, with "@" in front, through prepare
 * to prepare_args, so that reading, decoding, splitting and wildcard expansion are checked
 * together.
 */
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
    // A view carries its own length, so a row can hold zero bytes; such a row needs the sv suffix,
    // or its text would end at the first zero.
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
    // This must stop the test on failure, since the lines below index all six words.
    ASSERT_EQ(w.size(), 6u);
    EXPECT_TRUE(has_wildcard(w[0]));
    EXPECT_FALSE(has_wildcard(w[1]));
    EXPECT_TRUE(has_wildcard(w[2]));
    EXPECT_TRUE(has_wildcard(w[3]));
    // The word \"* becomes "* here: an escaped quote counts as quoting too, so the star after it
    // is plain text.
    EXPECT_FALSE(has_wildcard(w[4]));
    EXPECT_FALSE(has_wildcard(w[5]));
}

// Arguments as a shell hands them over: already expanded.
strings prepare(const strings& argv_words) {
    std::vector<word> command;
    // The quoted mark keeps wildcards in these words from being expanded; it does not stop a word
    // that begins with "@" from being replaced.
    for (const std::string& s : argv_words) command.push_back({s, true});
    return prepare_args(command);
}

TEST(Startup, ReplacesResponseFilesByTheirWords) {
    velnm::testing::scratch_dir dir;
    std::string list = dir.file("list", "a.obj  \"b c.obj\"\r\n@other -x\n");
    dir.file("other", "never read\n");
    // Words from a response file are not searched for "@" again, so @other comes through
    // unchanged.
    EXPECT_EQ(prepare({"velnm", "first", "@" + list, "last"}),
              (strings{"velnm", "first", "a.obj", "b c.obj", "@other", "-x", "last"}));
}

TEST(Startup, LeavesAnUnreadableResponseFileAsItIs) {
    velnm::testing::scratch_dir dir;
    // Three names that give no text: a missing file, a directory and an empty name.
    EXPECT_EQ(prepare({"velnm", "@" + dir.path() + "/missing", "@" + dir.path(), "@"}),
              (strings{"velnm", "@" + dir.path() + "/missing", "@" + dir.path(), "@"}));
    EXPECT_EQ(prepare({"@" + dir.path() + "/missing"}), (strings{"@" + dir.path() + "/missing"}));
}

TEST(Startup, AnEmptyResponseFileGivesNoWords) {
    velnm::testing::scratch_dir dir;
    // The "@" word vanishes altogether; no empty word is left in its place.
    EXPECT_EQ(prepare({"velnm", "@" + dir.file("empty", " \n")}), (strings{"velnm"}));
}

TEST(Startup, ExpandsWildcardsOfResponseFilesInByteOrder) {
    velnm::testing::scratch_dir dir;
    // Created out of order, so the sorted result cannot come from the order of creation.
    for (const char* name : {"b.obj", "a.obj", "B.obj", "_z.obj", ".hidden.obj", "c.rel", "a1.obj"})
        dir.file(name, "");
    std::string d = dir.path() + "/";
    // The directory goes in unquoted, so its path must hold no blanks, quotes or wildcards.
    std::string list = dir.file("list", d + "*.obj '" + d + "*.obj' " + d + "?.obj " + d + "[ab]*.obj " +
                                            d + "none*.obj");
    // Each pattern is sorted by itself and repeats are kept, so a.obj appears three times. In byte
    // order "B" (0x42) comes before "_" (0x5F) and "a" (0x61), and a.obj before a1.obj because "."
    // (0x2E) is below "1" (0x31).
    EXPECT_EQ(prepare({"velnm", "@" + list}),
              (strings{"velnm", d + "B.obj", d + "_z.obj", d + "a.obj", d + "a1.obj", d + "b.obj",
                       d + "*.obj", d + "B.obj", d + "a.obj", d + "b.obj", d + "a.obj", d + "a1.obj",
                       d + "b.obj", d + "none*.obj"}));
}

// In the little-endian rows "=\xD8\0\xDE" is the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. Literals are cut after a hex escape where a letter such as "a" follows, which would
// otherwise be read as another hex digit.
struct text_case {
    std::string_view bytes;
    std::string_view text;
};

// "a" with a macron (U+0101) and U+1F600 in each form a response file
// may be saved in.
const text_case text_cases[] = {
    {"", ""},
    {"a.obj\r\n", "a.obj\r\n"},
    {"\xEF\xBB\xBF" "a\xC4\x81 b", "a\xC4\x81 b"},
    {"\xEF\xBB\xBF", ""},
    {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},  // only the first mark is the file's
    {"\xEF\xBB", "\xEF\xBB"},                              // half a mark is text
    {"\xFF\xFE" "a\0\x01\x01 \0=\xD8\0\xDE"sv, "a\xC4\x81 \xF0\x9F\x98\x80"},
    {"\xFE\xFF\0a\x01\x01\0 \xD8=\xDE\0"sv, "a\xC4\x81 \xF0\x9F\x98\x80"},
    {"\xFF\xFE" "a\0\r\0\n\0b\0"sv, "a\r\nb"},
    {"\xFF\xFE" "\x7F\0\x80\0\xFF\x07\0\x08\xFF\xFF"sv, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {"\xFF\xFE" "a\0\0\0b\0"sv, "a\0b"sv},                          // a zero stays a zero byte
    {"\xFF\xFE" "=\xD8" "a\0"sv, "\xEF\xBF\xBD" "a"},                 // a lone high surrogate
    {"\xFF\xFE" "\0\xDE" "a\0"sv, "\xEF\xBF\xBD" "a"},               // a lone low surrogate
    {"\xFF\xFE" "=\xD8"sv, "\xEF\xBF\xBD"},                           // a high surrogate at the end
    {"\xFF\xFE" "a\0b"sv, "a\xEF\xBF\xBD"},                           // half a unit at the end
    {"\xFF\xFE", ""},
    {"\xFF", "\xFF"},
    {"a\0b\0"sv, "a\0b\0"sv},  // UTF-16 without its mark is bytes, as before
};

TEST(Startup, ResponseTextDropsOrDecodesTheByteOrderMark) {
    for (const text_case& c : text_cases)
        EXPECT_EQ(response_text(std::string(c.bytes)), c.text) << ::testing::PrintToString(std::string(c.bytes));
}

TEST(Startup, ReadsResponseFilesInEachEncoding) {
    velnm::testing::scratch_dir dir;
    // The length is given because the bytes hold zeros: 2 for the mark and 14 for seven UTF-16
    // units. The quotes join "y z" only if decoding comes before splitting.
    std::string le = dir.file("le", std::string("\xFF\xFE" "x\0 \0\"\0y\0 \0z\0\"\0", 16));
    std::string be = dir.file("be", std::string("\xFE\xFF\0@\0q", 6));
    std::string u8 = dir.file("u8", "\xEF\xBB\xBF" "'\xC4\x81 b' c\n");
    EXPECT_EQ(prepare({"velnm", "@" + le, "@" + be, "@" + u8}), (strings{"velnm", "x", "y z", "@q", "\xC4\x81 b", "c"}));
}

TEST(Startup, TakesTypedArgumentsAsTheShellGaveThem) {
    // Quotes and blanks inside a typed argument stay, as it is not split again.
    EXPECT_EQ(prepare({"velnm", "*.obj", "\"q\"", "a b"}), (strings{"velnm", "*.obj", "\"q\"", "a b"}));
}

}  // namespace
}  // namespace velnm::sys
