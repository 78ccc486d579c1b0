#include "sys/textfile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch.h"

namespace velnm::sys {
namespace {

// Every piece that the bounded line read gives for `content`, read with
// buffers of `size` bytes.
std::vector<std::string> pieces(const std::string& content, int size = 128) {
    velnm::testing::scratch_dir dir;
    textfile* f = topen(dir.file("f", content).c_str(), false);
    EXPECT_NE(f, nullptr);
    std::vector<std::string> got;
    std::vector<char> buf(static_cast<std::size_t>(size));
    int n;
    while ((n = tgets(buf.data(), size, f)) > 0) got.emplace_back(buf.data(), static_cast<std::size_t>(n));
    EXPECT_FALSE(terror(f));
    tclose(f);
    return got;
}

using strings = std::vector<std::string>;

TEST(Textfile, KeepsTheLineFeedAndTheLastLineWithoutOne) {
    EXPECT_EQ(pieces("a\n\nbc\nlast"), (strings{"a\n", "\n", "bc\n", "last"}));
    EXPECT_EQ(pieces(""), strings{});
}

TEST(Textfile, CutsLongLinesIntoPiecesOfSizeLessOne) {
    EXPECT_EQ(pieces("abcdefgh\n", 4), (strings{"abc", "def", "gh\n"}));
    EXPECT_EQ(pieces("abc\n", 4), (strings{"abc", "\n"}));
}

TEST(Textfile, DropsEachCarriageReturnAndKeepsTheByteAfterIt) {
    EXPECT_EQ(pieces("a\r\nb\r\n"), (strings{"a\n", "b\n"}));
    EXPECT_EQ(pieces("a\r\r\n"), (strings{"a\r\n"}));
    EXPECT_EQ(pieces("a\rb\rc"), (strings{"abc"}));
    EXPECT_EQ(pieces("a\r"), (strings{"a"}));
    EXPECT_EQ(pieces("\r\r\r\r"), (strings{"\r\r"}));
    EXPECT_EQ(pieces("a\r\x1a" "b\n"), (strings{"a"}));  // a Ctrl-Z ends the file even there
}

TEST(Textfile, EndsAtTheFirstCtrlZ) {
    EXPECT_EQ(pieces("a\nb\x1a" "c\nd\n"), (strings{"a\n", "b"}));
    EXPECT_EQ(pieces("\x1a" "a\n"), strings{});
    EXPECT_EQ(pieces("a\r\nb\x1a\r\n"), (strings{"a\n", "b"}));
}

TEST(Textfile, StoresZeroBytesLikeAnyOther) {
    EXPECT_EQ(pieces(std::string("a\0b\n\0\n", 6)), (strings{std::string("a\0b\n", 4), std::string("\0\n", 2)}));
}

TEST(Textfile, CarriesTheTranslationAcrossBlocks) {
    // A carriage return as the last byte of a block keeps the first byte of
    // the next one, here a second carriage return; a Ctrl-Z there still
    // ends the file.
    std::string big(TEXTFILE_BLOCK - 1, 'x');
    strings got = pieces(big + "\r\r" + "y\n", static_cast<int>(TEXTFILE_BLOCK + 16));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], big + "\r" "y\n");
    got = pieces(big + "\r\x1a" + "y\n", static_cast<int>(TEXTFILE_BLOCK + 16));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], big);

    // A line that straddles two blocks arrives whole.
    std::string first(TEXTFILE_BLOCK - 3, 'x');
    got = pieces(first + "\nab\r\ncd\n");
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], "ab\n");
    EXPECT_EQ(got.back(), "cd\n");
}

// The line read by its rule, a byte at a time: the text ends at the first
// Ctrl-Z, every carriage return is dropped and the byte after it kept, and
// the text is cut after each line feed and into pieces of size - 1 bytes.
strings pieces_by_rule(const std::string& raw, std::size_t size = 128) {
    std::string text;
    for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
        if (raw[i] != '\r') text += raw[i];
        else if (i + 1 < raw.size() && raw[i + 1] != '\x1a') text += raw[++i];
        else if (i + 1 < raw.size()) break;
    }
    strings got;
    std::string piece;
    for (char c : text) {
        piece += c;
        if (c == '\n' || piece.size() == size - 1) got.push_back(std::exchange(piece, {}));
    }
    if (!piece.empty()) got.push_back(piece);
    return got;
}

TEST(Textfile, AgreesWithTheRuleOnRandomStreamsOfManyBlocks) {
    // Lines of CR LF for the most part, and among them every kind that needs
    // the whole rule: CR CR LF, lone carriage returns, LF alone, long lines,
    // zero bytes, a CR at a line's start; now and then a Ctrl-Z.
    std::mt19937 rng(7);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    for (int round = 0; round < 12; ++round) {
        std::string raw;
        while (raw.size() < 3 * TEXTFILE_BLOCK) {
            std::size_t len = pick(20) == 0 ? 60 + pick(300) : pick(40);
            for (std::size_t i = 0; i < len; ++i) raw += static_cast<char>("S aDef0123\tx"[pick(13)]);
            switch (pick(16)) {
            case 0: raw += "\r\r\n"; break;
            case 1: raw += "\n"; break;
            case 2: raw.insert(raw.size() - len / 2, "\r"); raw += "\r\n"; break;
            case 3: raw += std::string("\0\r\n", 3); break;
            case 4: raw += "\r"; break;
            default: raw += "\r\n"; break;
            }
        }
        if (round % 3 == 2) raw.insert(raw.size() - pick(TEXTFILE_BLOCK), "\x1a");
        ASSERT_EQ(pieces(raw), pieces_by_rule(raw)) << "round " << round;
    }
}

TEST(Textfile, RefusesDirectoriesAndMissingFiles) {
    velnm::testing::scratch_dir dir;
    EXPECT_EQ(topen(dir.path().c_str(), false), nullptr);
    EXPECT_EQ(topen((dir.path() + "/missing").c_str(), false), nullptr);
    EXPECT_EQ(topen("", false), nullptr);
}

TEST(Textfile, ReportsAFailedRead) {
    textfile* f = topen("/proc/self/mem", false);
    ASSERT_NE(f, nullptr);
    char buf[128];
    EXPECT_EQ(tgets(buf, sizeof buf, f), 0);
    EXPECT_TRUE(terror(f));
    tclose(f);
}

TEST(Textfile, HasAFixedPoolOfStreams) {
    velnm::testing::scratch_dir dir;
    std::string path = dir.file("f", "x\n");
    std::vector<textfile*> open;
    for (int i = 0; i < TEXTFILE_MAX; ++i) {
        open.push_back(topen(path.c_str(), false));
        ASSERT_NE(open.back(), nullptr);
    }
    EXPECT_EQ(topen(path.c_str(), false), nullptr);
    tclose(open.back());
    open.back() = topen(path.c_str(), false);
    EXPECT_NE(open.back(), nullptr);
    for (textfile* f : open) tclose(f);
}

}  // namespace
}  // namespace velnm::sys
