// The masks of line feeds and carriage returns against the byte-by-byte
// rule, and the walk over a block's pieces against the bounded line read's
// rule: where the walk gives pieces, they are the line read's, and it stops
// only before a piece it must leave.
#include "sys/linescan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velnm::sys {
namespace {

// 64 bytes with room after them, as the masks read them.
std::string window(const std::string& bytes) {
    std::string w = bytes;
    w.resize(SCAN_STRIDE, 'x');
    return w;
}

void expect_masks(const std::string& bytes) {
    std::string w = window(bytes);
    line_masks plain = line_masks_plain(w.data());
    line_masks fast = find_line_masks(w.data());
    line_masks words = linescan_detail::masks_by_words(w.data());
    EXPECT_EQ(fast.lf, plain.lf) << bytes;
    EXPECT_EQ(fast.cr, plain.cr) << bytes;
    EXPECT_EQ(words.lf, plain.lf) << bytes;
    EXPECT_EQ(words.cr, plain.cr) << bytes;
    line_masks feeds = linescan_detail::find_masks<false>(w.data());
    EXPECT_EQ(feeds.lf, plain.lf) << bytes;
    EXPECT_EQ(feeds.cr, 0u) << bytes;
    EXPECT_EQ((letter_bytes<'T', 'R'>(w.data())), (letter_bytes_plain<'T', 'R'>(w.data()))) << bytes;
    EXPECT_EQ((letter_bytes<'\x8a', '\0', 'S'>(w.data())), (letter_bytes_plain<'\x8a', '\0', 'S'>(w.data()))) << bytes;
}

TEST(LineScan, MasksTellLineFeedsAndCarriageReturnsByPlace) {
    const std::string cases[] = {
        "",
        "\n",
        "\r\n",
        std::string(64, '\n'),
        std::string(64, '\r'),
        std::string(63, 'a') + "\n",
        "\x8a\x8d\x0b\x0c\x09\x0e\xff\x00\n\r",  // neighbours of the two bytes, and the high bit
        std::string("\0\n\0\r", 4) + std::string(60, '\0'),
        "S main Def0004\r\nS wait Ref0000\r\nT 00 01 02\nR 00\n\r\r\n\n",
    };
    for (const std::string& c : cases) expect_masks(c);
    EXPECT_EQ(line_masks_plain(window("a\nb\r").data()).lf, 2u);
    EXPECT_EQ(line_masks_plain(window("a\nb\r").data()).cr, 8u);
    EXPECT_EQ((letter_bytes_plain<'S', ' '>(window("aS !\x80\x20\x21").data())), 0x26u);
}

TEST(LineScan, MasksAgreeWithTheRuleOnRandomBytes) {
    std::mt19937 rng(29);
    const char common[] = {'\n', '\r', '\0', 'S', ' ', '\x8a', '\x8d', '\xff', '\x09', '\x0b', 'T', 'R', '!'};
    for (int round = 0; round < 20000; ++round) {
        std::string w(SCAN_STRIDE, '\0');
        for (char& c : w) c = rng() % 3 == 0 ? common[rng() % sizeof common] : static_cast<char>(rng());
        expect_masks(w);
    }
}

// The line read's pieces of a translated text, one byte at a time: each
// ends after its line feed or after 127 bytes of text.
struct plain_piece {
    std::string text;
    bool newline;
};
std::vector<plain_piece> plain_pieces(const std::string& text) {
    std::vector<plain_piece> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back({cur, true});
            cur.clear();
            continue;
        }
        cur += c;
        if (cur.size() == PIECE_TEXT) {
            out.push_back({cur, false});
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back({cur, false});
    return out;
}

// Carriage returns dropped, the byte after each kept.
std::string translated(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            if (++i == raw.size()) break;
        }
        out += raw[i];
    }
    return out;
}

// Walks `raw` (padded with bytes that would mislead a walk that read them)
// and checks every piece given against the rule, and the place it stops.
template <bool Raw>
void expect_walk(const std::string& raw) {
    std::string buf = raw + std::string(SCAN_STRIDE, '\n') + std::string(SCAN_STRIDE, '\r');
    piece_walk walk(buf.data(), raw.size(), Raw);
    std::vector<plain_piece> got;
    std::size_t used = 0;
    for (found_piece p; walk.next(p);) {
        ASSERT_EQ(p.at, buf.data() + used) << raw;
        used += p.used;
        got.push_back({std::string(p.at, p.len), p.newline});
        if (p.newline) {
            EXPECT_LT(static_cast<unsigned char>(p.at[p.len]), 0x21u) << raw;
        }
    }
    ASSERT_EQ(walk.taken(), used) << raw;
    // The pieces of the bytes taken are the line read's pieces of them.
    std::vector<plain_piece> want = plain_pieces(translated(raw.substr(0, used)));
    ASSERT_EQ(got.size(), want.size()) << raw;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << raw;
        EXPECT_EQ(got[i].newline, want[i].newline) << raw;
    }
    // It stops only before what the line read must take: a line without
    // its line feed in the text and shorter than a piece; in raw text also
    // a line with a carriage return in it, or one as long as a piece.
    std::string rest = raw.substr(used);
    std::size_t lf = rest.find('\n');
    if (!Raw) {
        EXPECT_TRUE(lf == std::string::npos && rest.size() < PIECE_TEXT) << raw << " stopped at " << used;
    } else {
        std::string line = rest.substr(0, lf == std::string::npos ? rest.size() : lf + 1);
        bool must = lf == std::string::npos || line.find('\r') != std::string::npos || line.size() >= PIECE_TEXT;
        EXPECT_TRUE(must) << raw << " stopped at " << used;
    }
}

// The line read's pieces of a text, each with the bytes it starts at and
// takes: in raw text a carriage return is dropped and the byte after it
// kept.
struct placed_piece {
    std::size_t at;
    std::size_t used;
    std::string text;
    bool newline;
};
std::vector<placed_piece> placed_pieces(const std::string& text, bool raw) {
    std::vector<placed_piece> out;
    for (std::size_t i = 0; i < text.size();) {
        placed_piece q{i, 0, "", false};
        while (i < text.size() && q.text.size() < PIECE_TEXT) {
            if (raw && text[i] == '\r' && ++i == text.size()) break;
            const char c = text[i++];
            if (c == '\n') {
                q.newline = true;
                break;
            }
            q.text += c;
        }
        q.used = i - q.at;
        out.push_back(q);
    }
    return out;
}

// What the lister passes over: a first byte that is no record letter, no
// blank or tab and no carriage return.
constexpr auto passes = [](char c) { return c != 'A' && c != 'L' && c != 'S' && c != ' ' && c != '\t' && c != '\r'; };

// Whether the line read's piece at `at` may be passed over: its first
// byte passes and a line feed stands at most 127 bytes after its start, so
// that it and what follows it up to that line feed hold no record.
bool passable(const std::string& text, std::size_t at) {
    const std::size_t lf = text.find('\n', at);
    return lf != std::string::npos && lf - at <= PIECE_TEXT && passes(text[at]);
}

// The walk that passes over lines, against the line read's pieces: each
// piece it gives is the line read's piece at that place, each it leaves
// out belongs to a line that may be passed over, and it stops only where
// the walk that passes nothing may stop.
void expect_walk_passing(const std::string& text, bool raw) {
    std::string buf = text + std::string(SCAN_STRIDE, '\n') + std::string(SCAN_STRIDE, '\r');
    const std::vector<placed_piece> all = placed_pieces(text, raw);
    piece_walk walk(buf.data(), text.size(), raw);
    std::size_t next = 0;  // the first of `all` not yet given or passed over
    auto pass_up_to = [&](std::size_t at) {
        while (next < all.size() && all[next].at < at) {
            ASSERT_TRUE(passable(text, all[next].at)) << text << " left out the piece at " << all[next].at;
            ++next;
        }
        ASSERT_TRUE(next == all.size() ? at == text.size() : all[next].at == at) << text << " at " << at;
    };
    for (found_piece p; walk.next_unpassed<'T', 'R'>(p, passes);) {
        pass_up_to(static_cast<std::size_t>(p.at - buf.data()));
        ASSERT_LT(next, all.size()) << text;
        EXPECT_EQ(std::string(p.at, p.len), all[next].text) << text;
        EXPECT_EQ(p.newline, all[next].newline) << text;
        EXPECT_EQ(p.used, all[next].used) << text;
        ++next;
    }
    pass_up_to(walk.taken());
    const std::string rest = text.substr(walk.taken());
    const std::size_t lf = rest.find('\n');
    if (!raw) {
        EXPECT_TRUE(lf == std::string::npos && rest.size() < PIECE_TEXT) << text << " stopped at " << walk.taken();
        return;
    }
    const std::string line = rest.substr(0, lf == std::string::npos ? rest.size() : lf + 1);
    const bool must = lf == std::string::npos || line.find('\r') != std::string::npos || line.size() >= PIECE_TEXT;
    EXPECT_TRUE(must) << text << " stopped at " << walk.taken();
}

void expect_walks(const std::string& text) {
    if (text.find('\r') == std::string::npos) expect_walk<false>(text);
    expect_walk<true>(text);
    expect_walk_passing(text, false);
    expect_walk_passing(text, true);
}

TEST(LineScan, WalksThePiecesTheLineReadGives) {
    const std::string cases[] = {
        "",
        "\n",
        "S a Def1\n",
        "S a Def1",
        "S a Def1\nT 01 02\n\nL0 x\n",
        std::string(126, 'x') + "\n",
        std::string(127, 'x') + "\nS a Def1\n",
        std::string(128, 'x') + "\n",
        std::string(300, 'y') + "\nS b Def2\n",
        std::string(254, 'z'),
        std::string(63, 'a') + "\n" + std::string(64, 'b') + "\n",
        std::string(200, '\n'),
        "S a Def1\r\nS b Def2\r\n",
        "S a\rDef1\nS b Def2\n",
        "\r\n\r\n",
        std::string(62, 'c') + "\r\nS d Def3\r\n",  // CR LF across two chunks
        std::string(63, 'c') + "\r\nS d Def3\r\n",
        std::string(125, 'e') + "\r\n",
        std::string(126, 'e') + "\r\n",
        std::string(127, 'e') + "\r\n",
        std::string(64, 'f') + "\r\nS g Def4\r\n" + std::string(65, 'h') + "\nS i Def5\n",
        std::string(63, 'j') + "\n" + std::string(64, 'k') + "\n" + std::string(125, 'l') + "\r\n",
        "x\r" + std::string(70, 'm') + "\r\n",
        "S a Def1\r\r\n",
        std::string("S \0 Def1\n", 9),
        [] { std::string t; for (int i = 0; i < 16; ++i) t += "T 01 02\n"; return t; }(),  // two whole chunks
        [] { std::string t; for (int i = 0; i < 20; ++i) t += "T 01 02\n"; return t + "S a Def1\n"; }(),  // a part chunk last
        // A chunk passed whole, the line it ends in holding a carriage
        // return and going on through a chunk to one that a return ends.
        "T" + std::string(62, '0') + "\nT0\nT\r" + std::string(122, '0') +
            "\r\nS a Def1\n",
    };
    for (const std::string& c : cases) expect_walks(c);
}

// Runs of lines to pass over that fill whole chunks, broken by a record,
// a blank, a carriage return, an empty line, a long line or the end of
// the text at every place.
TEST(LineScan, PassesWholeChunksOnlyWhereEveryLineMayBePassed) {
    std::mt19937 rng(6464);
    const std::string breaks[] = {"S a Def1", " x", "\tx", "", std::string(1, '\0'), "x\ry", std::string(127, 'w'),
                                  std::string(128, 'w'), std::string(200, 'v'), "A _C size 1", "L0 m", "ST",
                                  "ARR", "S a\rDef1", std::string(50, 'R') + "\rS b", "X 1"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const bool crlf = round % 2 == 0;
        for (int runs = 1 + static_cast<int>(rng() % 4); runs > 0; --runs) {
            for (int lines = static_cast<int>(rng() % 30); lines > 0; --lines) {
                text += rng() % 2 == 0 ? "T" : "R";
                const auto body = static_cast<int>(rng() % (rng() % 8 == 0 ? 130 : 70));
                for (int k = 0; k < body; ++k) text += "0TRS \r"[rng() % 16 % 6];
                text += crlf ? "\r\n" : "\n";
            }
            if (rng() % 4 != 0) text += breaks[rng() % std::size(breaks)] + (crlf ? "\r\n" : "\n");
        }
        if (rng() % 3 == 0) text.resize(rng() % (text.size() + 1));
        expect_walks(text);
    }
}

TEST(LineScan, WalksRandomTextsAsTheLineReadReadsThem) {
    std::mt19937 rng(2929);
    const std::string parts[] = {"S main Def0004", "T 01 02 03", "A _CODE size 2e flags 0", "L0 m", "", " ", "\t",
                                 "x", std::string(1, '\0'), std::string(61, 'l'), std::string(130, 'w')};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const bool crlf = round % 3 == 0;
        const bool stray_crs = round % 5 == 0;
        for (int lines = 1 + static_cast<int>(rng() % 40); lines > 0; --lines) {
            text += parts[rng() % std::size(parts)];
            if (stray_crs && rng() % 4 == 0) text.insert(rng() % (text.size() + 1), 1, '\r');
            if (rng() % 8 != 0) text += crlf ? "\r\n" : "\n";
        }
        expect_walks(text);
    }
}

}  // namespace
}  // namespace velnm::sys
