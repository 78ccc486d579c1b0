// The program's listing against the plain reference, byte for byte, on a
// table of streams: line ends, zero bytes, Ctrl-Z, long lines, and records
// and carriage returns at the edges of the program's 128 KiB read blocks.
// The program runs as a process of its own (VELNM_BINARY overrides which,
// VELNM_RUNNER names a program to run it with, such as an emulator).
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/files.h"
#include "support/reference.h"
#include "support/run.h"
#include "support/scratch.h"

namespace velnm {
namespace {

using strings = std::vector<std::string>;
using testing::read_file;

// The files f0, f1, ... with these contents in `dir`: their paths.
strings write_files(const testing::scratch_dir& dir, const strings& files) {
    strings paths;
    for (std::size_t i = 0; i < files.size(); ++i) paths.push_back(dir.file("f" + std::to_string(i), files[i]));
    return paths;
}

// Runs the program with `options` on the files `paths`; gives both streams.
testing::run_result run_program(const strings& paths, const strings& options = {}) {
    strings words = testing::runner_words(testing::program_path(VELNM_BINARY));
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), paths.begin(), paths.end());
    return testing::run(words);
}


// The first line where two listings part, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::size_t line_start = a.rfind('\n', i == 0 ? 0 : i - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    return "at byte " + std::to_string(i) + ": program '" + a.substr(line_start, i - line_start + 40) +
           "', reference '" + b.substr(line_start, i - line_start + 40) + "'";
}

// ... with the default threads and with one, whose reader takes most lines
// straight from its blocks.
void expect_same_listing(const std::string& what, const strings& files) {
    std::string want = reference::listing(files);
    testing::scratch_dir dir;
    strings paths = write_files(dir, files);
    for (const strings& options : {strings{}, strings{"--threads=1"}}) {
        testing::run_result got = run_program(paths, options);
        std::string how = what + (options.empty() ? "" : " with " + options[0]);
        EXPECT_EQ(got.status, 0) << how;
        EXPECT_EQ(got.err, "") << how;
        EXPECT_TRUE(got.out == want) << how << ": " << got.out.size() << " bytes against " << want.size() << ", "
                                     << first_difference(got.out, want);
    }
}

// The program's whole run against the reference's, messages included, on
// files that may be archives, with -A when `print_file_name` is set; a thin
// member is read from the folder.
void expect_same_run(const std::string& what, const strings& files, bool print_file_name = false) {
    testing::scratch_dir dir;
    strings paths = write_files(dir, files);
    testing::run_result got = run_program(paths, print_file_name ? strings{"-A"} : strings{});
    auto open = [](const std::string& path) { return testing::read_file_if_any(path); };
    reference::run_output want = reference::run(paths, files, open, print_file_name);
    EXPECT_EQ(got.status, want.status) << what;
    EXPECT_EQ(got.err, want.err) << what;
    EXPECT_TRUE(got.out == want.out) << what << ": " << got.out.size() << " bytes against " << want.out.size()
                                     << ", " << first_difference(got.out, want.out);
}

// The reference itself, on rules that the program's cases show too.
TEST(Reference, ReadsLinesAsTextModeAndTheBoundedReadGiveThem) {
    EXPECT_EQ(reference::lines("a\r\nb\rc\r\r\nd"), (strings{"a", "bc\r", "d"}));
    EXPECT_EQ(reference::lines("a\nb\x1a" "c\n"), (strings{"a", "b"}));
    EXPECT_EQ(reference::lines("a\r\x1a" "b\n"), (strings{"a"}));
    EXPECT_EQ(reference::lines(std::string("ab\0cd\n\0\n", 8)), (strings{"ab", ""}));
    EXPECT_EQ(reference::lines(std::string(127, 'x') + "\n"), (strings{std::string(127, 'x'), ""}));
    EXPECT_EQ(reference::lines(std::string(130, 'x')), (strings{std::string(127, 'x'), "xxx"}));
}

TEST(Reference, ListsTheWorkedExample) {
    std::string example = read_file(VELNM_SOURCE_DIR "/examples/blink.obj");
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(reference::listing({example}), read_file(VELNM_SOURCE_DIR "/tests/cases/worked-example/expect.out"));
}

TEST(Reference, SplitsArchivesIntoTheirMembers) {
    using testing::archive_member;
    auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    std::string gnu = "!<arch>\n" + archive_member("/", "tab") + archive_member("//", "long_name.obj/\n") +
                      archive_member("/0", "S a") + archive_member("b.o/", "S b\n");
    reference::input_reading r = reference::read_input("g.a", gnu, none);
    EXPECT_EQ(r.names, (strings{"g.a(long_name.obj)", "g.a(b.o)"}));
    EXPECT_EQ(r.texts, (strings{"S a", "S b\n"}));
    EXPECT_EQ(r.error, "");
    std::string bsd = "!<arch>\n" + archive_member("__.SYMDEF", "tab") + archive_member("#1/8", std::string("n.o\0\0\0\0\0S n", 11));
    r = reference::read_input("b.a", bsd, none);
    EXPECT_EQ(r.names, (strings{"b.a(n.o)"}));
    EXPECT_EQ(r.texts, (strings{"S n"}));
    r = reference::read_input("c.a", gnu.substr(0, gnu.size() - 3), none);
    EXPECT_EQ(r.texts, (strings{"S a", "S"}));
    EXPECT_EQ(r.error, "Error: bad archive c.a.\n");
    r = reference::read_input("lib/t.a", "!<thin>\n" + testing::archive_header("x.o/", "9"),
                              [](const std::string& path) -> std::optional<std::string> { return "read " + path; });
    EXPECT_EQ(r.names, (strings{"lib/t.a(x.o)"}));
    EXPECT_EQ(r.texts, (strings{"read lib/x.o"}));
    r = reference::read_input("t.a", "!<thin>\n" + testing::archive_header("x.o/", "9"), none);
    EXPECT_EQ(r.error, "Error: cannot open t.a(x.o).\n");
    r = reference::read_input("p", "!<arch>\r\n", none);
    EXPECT_EQ(r.texts, (strings{"!<arch>\r\n"}));
}

TEST(Reference, MatchesWildcardsByThePlainRule) {
    struct row {
        const char* pattern;
        const char* name;
        bool fold, match;
    };
    const row rows[] = {
        {"*", "", false, true},        {"a*b", "axxb", false, true},  {"a*b", "axxbc", false, false},
        {"?", "", false, false},       {"[]a]", "]", false, true},    {"[!a]", "a", false, false},
        {"[^a]", "b", false, true},    {"[a-c]", "B", true, true},    {"[a-c]", "B", false, false},
        {"[a-]", "-", false, true},    {"[ab", "[ab", false, true},   {"[!]", "[!]", false, true},
        {"A*", "abc", true, true},     {"**a**", "bab", false, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(reference::wildcard_match(r.pattern, r.name, r.fold), r.match) << r.pattern << " " << r.name;
}

TEST(AgainstReference, TheSampleObjectFiles) {
    strings files;
    for (const char* name : {"blink.obj", "libfix.obj", "uart.obj"})
        files.push_back(read_file(std::string(VELNM_SOURCE_DIR "/examples/") + name));
    expect_same_listing("the samples", files);
    for (const std::string& f : files) expect_same_listing("one sample", {f});
}

TEST(AgainstReference, LineEndsZeroBytesAndLongLines) {
    const std::string nul(1, '\0');
    const std::vector<strings> streams = {
        {"L0 blink\r\nA _CODE size 2e flags 0\r\nS main Def0004\r\nS wait\rRef0000\n"},
        {"S a Def1\r\r\nS b Def2\rS c Def3\n", "\r\nS d Def4\r"},
        {"A _DATA size 6 flags 0\nS x Def1\x1aS y Def2\n", "S z Def3\n"},
        {"S ab" + nul + "cd Def5\nS " + nul + "\nL0" + nul + "x\nA" + nul + "\nS q Def6\n"},
        {"S " + std::string(123, 'n') + " Def7\n", "S " + std::string(200, 'm') + " Def8\nS  Def9\n"},
        {std::string(127, ' ') + "S t Def1\n" + std::string(126, 'x') + "\nS u Def2\n" + std::string(254, 'S')},
        {"L0 " + std::string(40, 'h') + "-tail\nL 0\t$._9z\nL0\nL1 x\n\tL0 \xe9x\n"},
        {"Sx Def0x1F\nS y Def0x\nS z Defx12\nS w Def-1\nS v Def -2\nS u D ef0010\nS\n S y Def0020\n"},
        {"A _BSS size 10 flags 0\nS \x01\x7f\xff Def1\nS a\vb\fDef2\nA _CODE size1c flags0\nS t Def\n"},
        {"", "\x1a", "\r", "S e Def1"},
    };
    for (const strings& files : streams) expect_same_listing(files[0].substr(0, 40), files);
}

// A file whose first `at` bytes are `filler` repeated (cut where it falls),
// followed by `tail`; with `at` just below a multiple of the block, `tail`
// straddles the edge between two reads.
std::string at_offset(const std::string& filler, std::size_t at, const std::string& tail) {
    std::string s;
    s.reserve(at + tail.size());
    while (s.size() < at) s += filler;
    s.resize(at);
    return s + tail;
}

TEST(AgainstReference, RecordsAndCarriageReturnsAtTheEdgesOfReadBlocks) {
    constexpr std::size_t BLOCK = 128 * 1024;
    const strings fillers = {"S f Def1\n", "A _CODE size 1 flags 0\r\n", std::string(300, 'x'), "\r\r\n", "S g Def2"};
    const strings tails = {
        "\r\nS a Def1\r\n",       "\r\rS b Def2\n",          "\r\x1aS c Def3\n",   "S abcdefghijklmno Def4\r\nS p Def5\n",
        std::string(1, '\0') + "S z Def6\n", "\x1a" "S y Def7\n", "\nL0 edge\r\nS e Def8",
    };
    const std::size_t before[] = {1, 2, 3, 5, 8, 9, 16, 63, 64, 65, 126, 127, 128, 129, 200};
    for (const std::string& tail : tails) {
        strings files;
        for (const std::string& filler : fillers)
            for (std::size_t b : before) files.push_back(at_offset(filler, BLOCK - b, tail));
        expect_same_listing("tail '" + tail.substr(0, 12) + "'", files);
    }
    // A carriage return as the last byte of a block keeps the first byte of
    // the next, a carriage return too, which then stands where "e" should.
    for (std::string tail : {"\nS x D\r\ref9\n", "\nL0 ab\r\r\nS y Def1\n", "\nS z D\r\x1a" "ef9\n"})
        expect_same_listing("a carriage return last in the block, in '" + tail.substr(1, 6) + "'",
                            {at_offset("S f Def1\n", BLOCK - tail.find('\r') - 1, tail)});
    // The second edge, and a file that ends on the first.
    expect_same_listing("second edge", {at_offset("S h Def3\r\n", 2 * BLOCK - 1, "\r\nS i Def4\n"),
                                        at_offset("S j Def5\r\n", BLOCK, ""), at_offset("x", BLOCK - 1, "\r")});
}

// Streams of several blocks made of random lines: records whole and broken,
// lines of any length, each ended by LF, CR LF or nothing, with stray
// carriage returns, zero bytes and now and then a Ctrl-Z.
TEST(AgainstReference, RandomStreamsOfManyBlocks) {
    std::mt19937 rng(2929);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const strings lines = {"S main Def0004", "S x Ref0000", "S y Def3A0F8", "S z Def0x1F", "S  w Def1", " S v Def2",
                           "T 01 02 03", "R 00 00", "A _CODE size 2e flags 0", "A _DATA size 6 flags 0", "A x",
                           "L0 blink", "L0", "", "\t", std::string(126, 'S'), std::string(127, 'S'),
                           std::string(200, 'T') + " S q Def5", "S " + std::string(40, 'n') + " Def6"};
    const strings ends = {"\n", "\n", "\n", "\r\n", "\r\n", "\r", "\r\r\n", ""};
    for (int round = 0; round < 6; ++round) {
        strings files;
        for (int f = 0; f < 2; ++f) {
            std::string text;
            const std::size_t size = 100000 + pick(300000);
            const bool crlf = pick(2) == 0;
            while (text.size() < size) {
                std::string line = lines[pick(lines.size())];
                if (pick(50) == 0) line.insert(pick(line.size() + 1), 1, "\r\0\n"[pick(3)]);
                text += line + (crlf && pick(8) != 0 ? "\r\n" : ends[pick(ends.size())]);
            }
            if (pick(4) == 0) text.insert(pick(text.size()), 1, '\x1a');
            files.push_back(text);
        }
        expect_same_listing("round " + std::to_string(round), files);
    }
}

// Archives of every naming, with and without symbol tables, their members
// random stretches of records, line ends, Ctrl-Z and zero bytes; then the
// same archives cut short at random places, with a stray byte after them,
// and with one byte changed, which may damage them in any way at all.
TEST(AgainstReference, ArchivesWholeAndDamaged) {
    std::mt19937 rng(17);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const strings pieces = {"S a Def1\n", "L0 m\n", "A _CODE size 4 flags 0\r\n", "S b", "\r", "\n", "\x1a", std::string(1, '\0'), " ", "S c Def2\r\n"};
    for (int round = 0; round < 48; ++round) {
        auto naming = static_cast<testing::archive_naming>(round % 4);
        std::vector<testing::archive_entry> entries;
        for (std::size_t m = 0, members = 1 + pick(4); m < members; ++m) {
            std::string text;
            for (std::size_t k = pick(8); k > 0; --k) text += pieces[pick(pieces.size())];
            bool is_long = naming == testing::archive_naming::gnu_long || naming == testing::archive_naming::bsd_long;
            entries.push_back({(is_long ? "a_long_member_name_" : "m") + std::to_string(m) + ".obj", text});
        }
        std::string archive = testing::build_archive(entries, naming, round % 8 >= 4, round % 3 == 0 ? 'S' : '\n');
        std::string after = "S after Def9\n";
        std::string what = "round " + std::to_string(round);
        expect_same_run(what, {archive, after});
        expect_same_run(what + " with -A", {archive, after}, true);
        expect_same_run(what + " cut", {archive.substr(0, 8 + pick(archive.size() - 7)), after}, round % 2 != 0);
        expect_same_run(what + " with a stray byte", {archive + "x", after});
        std::string changed = archive;
        changed[8 + pick(changed.size() - 8)] = "0 /#`\n9a"[pick(8)];
        expect_same_run(what + " changed", {changed, after}, round % 2 == 0);
    }
}

}  // namespace
}  // namespace velnm
