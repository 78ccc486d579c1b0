#include "sys/textfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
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

// The lines of `raw` cut into parts of the given sizes, each part read by
// tlimit as a text of its own, and after each part the raw bytes that
// tread_raw then gives up to the next part's start: the separators.
struct parts_read {
    std::vector<strings> texts;
    strings between;
};
parts_read read_parts(const std::string& path, const std::vector<std::size_t>& sizes, std::size_t gap) {
    textfile* f = topen(path.c_str(), false);
    EXPECT_NE(f, nullptr);
    parts_read got;
    char buf[128];
    for (std::size_t size : sizes) {
        tlimit(f, static_cast<long long>(size));
        got.texts.emplace_back();
        for (int n; (n = tgets(buf, sizeof buf, f)) > 0;) got.texts.back().emplace_back(buf, static_cast<std::size_t>(n));
        // What a Ctrl-Z left of the part is passed over.
        EXPECT_EQ(tskip_raw(f, static_cast<long long>(size) - tlimit_taken(f)),
                  static_cast<long long>(size) - tlimit_taken(f));
        std::string sep(gap, '\0');
        sep.resize(tread_raw(f, sep.data(), gap));
        got.between.push_back(sep);
    }
    EXPECT_FALSE(terror(f));
    tclose(f);
    return got;
}

TEST(Textfile, ReadsLimitedPartsAsTextsOfTheirOwn) {
    // A carriage return at a part's end keeps nothing of what follows; a
    // Ctrl-Z ends its part alone; the last line ends at the part's end.
    velnm::testing::scratch_dir dir;
    std::string raw = std::string("ab\r") + "|" + "\ncd\x1a" "ef\r\n" + "|" + "gh" + "|";
    parts_read got = read_parts(dir.file("f", raw), {3, 8, 2}, 1);
    EXPECT_EQ(got.texts, (std::vector<strings>{{"ab"}, {"\n", "cd"}, {"gh"}}));
    EXPECT_EQ(got.between, (strings{"|", "|", "|"}));

    // Random parts of random streams, some larger than a block, each read
    // by the rule as if it were a file, from a file and from a pipe.
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
        std::string stream;
        std::vector<std::size_t> sizes;
        strings want_between;
        std::vector<strings> want;
        while (stream.size() < 2 * TEXTFILE_BLOCK) {
            std::size_t len = rng() % 5 == 0 ? TEXTFILE_BLOCK / 2 + rng() % TEXTFILE_BLOCK : rng() % 300;
            std::string part;
            for (std::size_t i = 0; i < len; ++i) part += "S a\r\n\x1a\0xy"[rng() % (rng() % 4 == 0 ? 10 : 5)];
            sizes.push_back(len);
            want.push_back(pieces_by_rule(part));
            want_between.push_back("#sep");
            stream += part + "#sep";
        }
        parts_read got = read_parts(dir.file("parts", stream), sizes, 4);
        ASSERT_EQ(got.texts, want) << "round " << round;
        ASSERT_EQ(got.between, want_between) << "round " << round;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < stream.size();) {
                ssize_t put = ::write(fds[1], stream.data() + at, std::min<std::size_t>(stream.size() - at, 1000));
                if (put <= 0) break;
                at += static_cast<std::size_t>(put);
            }
            ::close(fds[1]);
        });
        got = read_parts("/dev/fd/" + std::to_string(fds[0]), sizes, 4);
        writer.join();
        ::close(fds[0]);
        ASSERT_EQ(got.texts, want) << "round " << round << ", through a pipe";
        ASSERT_EQ(got.between, want_between) << "round " << round << ", through a pipe";
    }
}

TEST(Textfile, PassesOverRawBytesBySeekingOrReading) {
    velnm::testing::scratch_dir dir;
    std::string path = dir.file("f", "0123456789");
    textfile* f = topen(path.c_str(), false);
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(tskip_raw(f, 3), 3);
    EXPECT_EQ(tread_raw(f, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "34");
    EXPECT_EQ(tskip_raw(f, 100), 5);  // to the end, and no further
    EXPECT_EQ(tskip_raw(f, 1), 0);
    EXPECT_EQ(tread_raw(f, buf, 2), 0u);
    EXPECT_FALSE(terror(f));
    tclose(f);
}

// A pipe with `bytes` in it whose writer stays open: a read that asks for
// more than there is would wait for ever.
struct open_pipe {
    int fds[2];
    explicit open_pipe(const std::string& bytes) {
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~open_pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string path() const { return "/dev/fd/" + std::to_string(fds[0]); }
};

bool all_bangs(const char* head, std::size_t n) { return std::string_view(head, n).find_first_not_of('!') == std::string_view::npos; }

TEST(Textfile, PeeksNoFurtherThanTheBytesDecide) {
    // A pipe gives its bytes as they come; the peek stops at the first byte
    // that decides, and those bytes are read again as text.
    open_pipe p("!!S a\n");
    textfile* f = topen(p.path().c_str(), false);
    ASSERT_NE(f, nullptr);
    std::size_t n;
    const char* head = tpeek(f, 8, all_bangs, &n);
    EXPECT_GE(n, 3u);
    EXPECT_EQ(std::string(head, 3), "!!S");
    char buf[128];
    EXPECT_EQ(tgets(buf, sizeof buf, f), 6);
    EXPECT_STREQ(buf, "!!S a\n");
    tclose(f);

    // They are the first raw bytes too, and a skip passes over them first.
    velnm::testing::scratch_dir dir;
    f = topen(dir.file("f", "!!!!!!!!!!rest").c_str(), false);
    head = tpeek(f, 8, all_bangs, &n);
    EXPECT_EQ(std::string(head, n), "!!!!!!!!");
    EXPECT_EQ(tskip_raw(f, 2), 2);
    EXPECT_EQ(tread_raw(f, buf, 10), 6u);
    EXPECT_EQ(std::string(buf, 6), "!!!!!!");
    EXPECT_EQ(tread_raw(f, buf, 10), 6u);
    EXPECT_EQ(std::string(buf, 6), "!!rest");
    tclose(f);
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
