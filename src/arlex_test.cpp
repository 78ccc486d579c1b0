/*
 * Exercises the scanner and the line reader through the globals they share: the line buffer ib,
 * the scan position ip, and the input chain that starts at filep, with cfp as the current input.
 * Scanner tests fill ib by hand and check both what a call returns and where it leaves ip. Reader
 * tests write scratch files, link them into a chain and call getline until it gives 0, where 2
 * marks the first line of an input and 1 a further one. Failures that end the program run as death
 * tests, which match the exit status and the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/chain.h"
#include "support/scratch.h"
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {
namespace {

// Puts `text` into the line buffer and the scan position at its start.
void set_line(const std::string& text) {
    // Clearing the whole buffer gives the copied text its ending zero and removes what an earlier,
    // longer line left behind. The text must be shorter than ib, or there is no room for that
    // zero.
    std::memset(ib, 0, sizeof ib);
    std::memcpy(ib, text.data(), text.size());
    ip = ib;
}

std::ptrdiff_t pos() { return ip - ib; }

// --- get, unget, getnb --------------------------------------------------

TEST(Scanner, GetStopsAtTheEndOfTheLine) {
    set_line("a");
    EXPECT_EQ(get(), 'a');
    EXPECT_EQ(get(), 0);
    // A second read at the end must give 0 again without moving, since get steps forward only over
    // a nonzero character. For the same reason unget(0) below leaves the position at 1.
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(pos(), 1);
    unget(0);
    EXPECT_EQ(pos(), 1);
    unget('a');
    EXPECT_EQ(pos(), 0);
}

TEST(Scanner, GetGivesHighBytesAsNegative) {
    set_line("\x80\xff");
    // get reads bytes as signed char, so 0x80 becomes 128 - 256 = -128 and 0xFF becomes -1.
    EXPECT_EQ(get(), -128);
    EXPECT_EQ(get(), -1);
}

TEST(Scanner, GetnbSkipsOnlyBlanksAndTabs) {
    set_line(" \t \t");
    EXPECT_EQ(getnb(), 0);
    // The form feed is the third character, so taking it leaves the position at 3; getnb returns
    // it because it is neither a blank nor a tab.
    set_line("  \fx");
    EXPECT_EQ(getnb(), '\f');
    EXPECT_EQ(pos(), 3);
    set_line("\t\rx");
    EXPECT_EQ(getnb(), '\r');
}

// --- getid ----------------------------------------------------------------

std::string field(const char* f, int size) { return std::string(f, static_cast<std::size_t>(size)); }

TEST(Scanner, GetidTakesAnyFirstCharacterThenNameCharacters) {
    char id[NCPS];
    set_line("  +ab,c");
    // A negative second argument makes getid fetch the first nonblank itself. The comma that ends
    // the name is read and then put back, and the rest of the field is filled with zeros.
    getid(id, -1);
    EXPECT_EQ(field(id, NCPS), std::string("+ab") + std::string(NCPS - 3, '\0'));
    EXPECT_EQ(*ip, ',');
}

TEST(Scanner, GetidUsesTheCharacterHandedIn) {
    char id[NCPS];
    set_line("bc d");
    // The "a" counts as consumed already and is not in the buffer, so the three-letter name moves
    // the position by only 2.
    getid(id, 'a');
    EXPECT_STREQ(id, "abc");
    EXPECT_EQ(pos(), 2);
}

TEST(Scanner, GetidKeepsThe32FirstOfALongName) {
    char id[NCPS + 1];
    id[NCPS] = 'X';  // a guard: getid writes exactly 32 bytes
    set_line(std::string(40, 'n') + " rest");
    getid(id, -1);
    EXPECT_EQ(field(id, NCPS + 1), std::string(NCPS, 'n') + "X");
    // All 40 characters are consumed although 32 are kept, so the tail of a long name is not
    // scanned as another field.
    EXPECT_EQ(pos(), 40);
}

TEST(Scanner, GetidAtTheEndOfTheLineGivesAnEmptyField) {
    char id[NCPS];
    std::memset(id, 'x', sizeof id);
    set_line("   ");
    // The end of the line comes back as 0 and is stored as the first character; the zero fill then
    // overwrites the remaining x's.
    getid(id, -1);
    EXPECT_EQ(field(id, NCPS), std::string(NCPS, '\0'));
}

TEST(Scanner, GetidEndsAtHighBytes) {
    char id[NCPS];
    set_line("ab\xe9z");
    // 0xE9 arrives as a negative code, which is no name character, so it ends the name and is put
    // back.
    getid(id, -1);
    EXPECT_STREQ(id, "ab");
    EXPECT_EQ(pos(), 2);
}

// --- getfid, skip, more, endline ---------------------------------------

TEST(Scanner, GetfidTakesAFileNameWord) {
    char fid[FILSPC];
    set_line("  lib.o2$ x");
    getfid(fid, -1);
    EXPECT_EQ(field(fid, FILSPC), std::string("lib.o2$") + std::string(FILSPC - 7, '\0'));
    EXPECT_EQ(*ip, ' ');
}

TEST(Scanner, GetfidRefusesABadFirstCharacter) {
    char fid[FILSPC];
    std::memset(fid, 'x', sizeof fid);
    set_line("  /usr");
    // Unlike getid, getfid tests the first character too: the slash fails at once, is put back,
    // and the field comes out all zeros.
    getfid(fid, -1);
    EXPECT_EQ(field(fid, FILSPC), std::string(FILSPC, '\0'));
    EXPECT_EQ(*ip, '/');
}

TEST(Scanner, SkipPassesOverAName) {
    set_line("  +abc,d");
    skip(-1);  // the "+" is consumed untested
    EXPECT_EQ(*ip, ',');
    set_line("bc d");
    // With a character handed in, skip takes the first one as already read and goes straight on to
    // the name characters from "b".
    skip('a');
    EXPECT_EQ(*ip, ' ');
}

TEST(Scanner, MoreAndEndlineTreatACommentAsTheEnd) {
    set_line("   ; note");
    // more puts back the character it looked at, so the position stays on the semicolon at 3;
    // endline consumes it, which gives 4.
    EXPECT_EQ(more(), 0);
    EXPECT_EQ(*ip, ';');
    EXPECT_EQ(endline(), 0);
    EXPECT_EQ(pos(), 4);

    set_line("  x");
    EXPECT_EQ(more(), 1);
    EXPECT_EQ(pos(), 2);
    // endline returns the unexpected character itself and consumes it, so the calls after it find
    // the line finished.
    EXPECT_EQ(endline(), 'x');
    EXPECT_EQ(more(), 0);
    EXPECT_EQ(endline(), 0);
}

// --- getline ---------------------------------------------------------------

// Makes a chain of the given names, in place of the one before, and hands
// it to the reader.
void start_chain(const std::vector<std::string>& names) {
    testing::free_chain();
    lfile* last = nullptr;
    for (const std::string& n : names) {
        // The first node goes into filep and each later one into the next field of the node
        // before, which keeps the order of the names. With no names the chain stays as free_chain
        // left it.
        lfile* f = new_lfile(n.c_str());
        (last == nullptr ? filep : last->next) = f;
        last = f;
    }
    // A null cfp makes the reader take filep as its next input instead of following an old node.
    cfp = nullptr;
}

// Every (result, line) that getline gives, up to and with its final 0.
std::vector<std::pair<int, std::string>> read_all() {
    // Lines are copied out as strings because getline reuses ib for the next one; the copy ends at
    // the first zero byte.
    std::vector<std::pair<int, std::string>> got;
    int r;
    while ((r = getline()) != 0) got.emplace_back(r, ib);
    got.emplace_back(0, "");
    return got;
}

using lines = std::vector<std::pair<int, std::string>>;

TEST(Getline, EmptyChainOpensNothing) {
    start_chain({});
    EXPECT_EQ(getline(), 0);
    EXPECT_EQ(cfp, nullptr);
}

TEST(Getline, GivesTwoForTheFirstLineOfEachFileAndPassesOverEmptyFiles) {
    testing::scratch_dir dir;
    std::string a = dir.file("a", "one\ntwo\nthree\n");
    std::string empty = dir.file("empty", "");
    // The Ctrl-Z comes first, so this file has no line at all and is passed over like the empty
    // one.
    std::string z = dir.file("z", "\x1aunseen\n");
    std::string b = dir.file("b", "four");
    start_chain({a, empty, z, b, empty});
    EXPECT_EQ(read_all(), (lines{{2, "one"}, {1, "two"}, {1, "three"}, {2, "four"}, {0, ""}}));
    EXPECT_EQ(cfp, nullptr);
}

TEST(Getline, DeliversLongLinesInPiecesOf127) {
    testing::scratch_dir dir;
    // A piece holds at most 127 characters, line feed included. The 126 a's fit with theirs; the
    // 127 b's fill a piece, so their line feed arrives alone as an empty line; 300 c's split into
    // 127 + 127 + 46.
    std::string a = dir.file("a", std::string(126, 'a') + "\n" + std::string(127, 'b') + "\n" +
                                      std::string(300, 'c') + "\n");
    start_chain({a});
    EXPECT_EQ(read_all(), (lines{{2, std::string(126, 'a')},
                                 {1, std::string(127, 'b')},
                                 {1, ""},
                                 {1, std::string(127, 'c')},
                                 {1, std::string(127, 'c')},
                                 {1, std::string(46, 'c')},
                                 {0, ""}}));
}

TEST(Getline, AZeroByteEndsTheLineAsTheBufferShowsIt) {
    testing::scratch_dir dir;
    // The explicit length of 17 is needed because the text begins with a zero byte, where a plain
    // C string would end.
    std::string a = dir.file("a", std::string("\0lost\nab\0cd\nnext\n", 17));
    start_chain({a});
    EXPECT_EQ(read_all(), (lines{{2, ""}, {1, "ab"}, {1, "next"}, {0, ""}}));
}

TEST(Getline, StartsAgainWithTheHeadAfterTheEnd) {
    testing::scratch_dir dir;
    std::string a = dir.file("a", "x\ny\n");
    start_chain({a, a});
    EXPECT_EQ(read_all(), (lines{{2, "x"}, {1, "y"}, {2, "x"}, {1, "y"}, {0, ""}}));
    // Reaching the end leaves cfp null, so the next call opens the head of the chain again without
    // any reset.
    EXPECT_EQ(read_all(), (lines{{2, "x"}, {1, "y"}, {2, "x"}, {1, "y"}, {0, ""}}));
}

TEST(GetlineDeathTest, AFileThatCannotBeOpenedEndsTheProgram) {
    testing::scratch_dir dir;
    std::string a = dir.file("a", "first\n");
    std::string missing = dir.path() + "/missing";
    EXPECT_EXIT(
        {
            start_chain({a, missing, a});
            while (getline() != 0) {
            }
        },
        ::testing::ExitedWithCode(1), "^Error: cannot open " + missing + "\\.\n$");
}

TEST(GetlineDeathTest, AReadErrorIsNotTakenForTheEnd) {
    // On Linux this file can be opened, but reading it at address 0 fails, which gives an error
    // after a successful open.
    EXPECT_EXIT(
        {
            start_chain({"/proc/self/mem"});
            while (getline() != 0) {
            }
        },
        ::testing::ExitedWithCode(1), "^Error: cannot read /proc/self/mem\\.\n$");
}

// --- getline over archives ---------------------------------------------------

// An archive member as binutils writes it: the 60-byte header, the bytes,
// a padding byte after an odd count.
std::string member(const std::string& name, const std::string& data) {
    // The fixed fields take 12 + 6 + 6 + 8 characters; with 16 for the name, 10 for the size and 2
    // for the end mark that makes 60. The name may have at most 16 characters.
    std::string h = name + std::string(16 - name.size(), ' ') + "0           0     0     644     ";
    std::string size = std::to_string(data.size());
    h += size + std::string(10 - size.size(), ' ') + "`\n";
    return h + data + (data.size() % 2 != 0 ? "\n" : "");
}

// Every (result, line, input name) that getline gives.
std::vector<std::tuple<int, std::string, std::string>> read_named() {
    std::vector<std::tuple<int, std::string, std::string>> got;
    // The input name is taken right after each line, while that line's input is still the current
    // one.
    for (int r; (r = getline()) != 0;) got.emplace_back(r, ib, input_name());
    return got;
}

TEST(Getline, ReadsEachMemberOfAnArchiveAsAnInputOfItsOwn) {
    // A carriage return at a member's end keeps nothing of the next; a
    // Ctrl-Z ends its member alone; a member without a line is passed over.
    testing::scratch_dir dir;
    std::string a = dir.file("a", "x\n");
    // The member named "/" is a symbol table and yields no lines. The literal with the Ctrl-Z is
    // split in two because the "c" would otherwise be read as part of the hex escape.
    std::string lib = dir.file("lib.a", "!<arch>\n" + member("/", "symbols") + member("one.obj/", "S a\r") +
                                              member("empty.obj/", "") + member("two.obj/", "b\x1a" "c\n") +
                                              member("three.obj/", "\nlast"));
    start_chain({a, lib, a});
    using named = std::tuple<int, std::string, std::string>;
    EXPECT_EQ(read_named(), (std::vector<named>{{2, "x", a},
                                                {2, "S a", lib + "(one.obj)"},
                                                {2, "b", lib + "(two.obj)"},
                                                {2, "", lib + "(three.obj)"},
                                                {1, "last", lib + "(three.obj)"},
                                                {2, "x", a}}));
}

TEST(Getline, TakesAFileThatOnlyBeginsLikeASignatureForText) {
    testing::scratch_dir dir;
    // The carriage return stands where the signature needs its line feed, and the second file ends
    // before the signature is complete. Both must still give their full first line, so the bytes
    // peeked at are not lost.
    std::string crlf = dir.file("crlf", "!<arch>\r\nS a\n");
    std::string cut = dir.file("cut", "!<arc");
    start_chain({crlf, cut});
    EXPECT_EQ(read_all(), (lines{{2, "!<arch>"}, {1, "S a"}, {2, "!<arc"}, {0, ""}}));
}

TEST(GetlineDeathTest, ADamagedArchiveEndsTheProgramAfterTheMembersBeforeIt) {
    testing::scratch_dir dir;
    // The eight trailing bytes stand where a 60-byte header should begin. The line printed before
    // the error shows that the earlier member was delivered first.
    std::string lib = dir.file("lib.a", "!<arch>\n" + member("a.obj/", "S a\n") + "trailing");
    EXPECT_EXIT(
        {
            start_chain({lib});
            while (getline() != 0) std::fprintf(stderr, "[%s]", ib);
        },
        ::testing::ExitedWithCode(1), "^\\[S a\\]Error: bad archive " + lib + "\\.\n$");
}

TEST(GetlineDeathTest, AThinMemberThatCannotBeOpenedIsNamedInTheArchive) {
    testing::scratch_dir dir;
    // A thin archive stores only the header of a member, so the data is cut off after 60 bytes.
    std::string lib = dir.file("thin.a", "!<thin>\n" + member("missing.obj/", "S a\n").substr(0, 60));
    EXPECT_EXIT(
        {
            start_chain({lib});
            while (getline() != 0) {
            }
        },
        ::testing::ExitedWithCode(1), "^Error: cannot open " + lib + "\\(missing\\.obj\\)\\.\n$");
}

// --- afile -----------------------------------------------------------------

TEST(Afile, JoinsAnExtensionWithAFullStop) {
    testing::scratch_dir dir;
    dir.file("mod.rel", "x\n");
    // An empty extension still adds the full stop, unlike a null one, which leaves the name as it
    // is.
    dir.file("mod.", "y\n");
    std::string base = dir.path() + "/mod";
    char line[8];
    sys::textfile* f = afile(base.c_str(), "rel", 0);
    ASSERT_GT(sys::tgets(line, sizeof line, f), 0);
    EXPECT_STREQ(line, "x\n");
    sys::tclose(f);
    f = afile(base.c_str(), "", 0);
    ASSERT_GT(sys::tgets(line, sizeof line, f), 0);
    EXPECT_STREQ(line, "y\n");
    sys::tclose(f);
}

TEST(Afile, CreatesOrEmptiesAFile) {
    testing::scratch_dir dir;
    std::string path = dir.file("out.lst", "old contents\n");
    sys::textfile* f = afile(path.c_str(), nullptr, 1);
    ASSERT_TRUE(sys::twrite(f, "new\n", 4));
    sys::tclose(f);
    char line[16];
    f = afile(path.c_str(), nullptr, 0);
    ASSERT_GT(sys::tgets(line, sizeof line, f), 0);
    EXPECT_STREQ(line, "new\n");
    // Had the file not been emptied, the four new bytes would be followed by the old "contents"
    // line.
    EXPECT_EQ(sys::tgets(line, sizeof line, f), 0);
    sys::tclose(f);
}

TEST(AfileDeathTest, NamesTheJoinedPathInItsMessage) {
    testing::scratch_dir dir;
    // The folder "none" does not exist, so both opening and creating a file in it fail.
    std::string base = dir.path() + "/none/mod";
    EXPECT_EXIT(afile(base.c_str(), "rel", 0), ::testing::ExitedWithCode(1),
                "^Error: cannot open " + base + "\\.rel\\.\n$");
    EXPECT_EXIT(afile(base.c_str(), "lst", 1), ::testing::ExitedWithCode(1),
                "^Error: cannot create " + base + "\\.lst\\.\n$");
    // A folder given as the input must be refused when it is opened, not later when it is read.
    EXPECT_EXIT(afile(dir.path().c_str(), nullptr, 0), ::testing::ExitedWithCode(1),
                "^Error: cannot open " + dir.path() + "\\.\n$");
}

}  // namespace
}  // namespace velnm
