#include "archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "sys/platform.h"

namespace velnm {
namespace {

// --- building archives ---------------------------------------------------

// A member header: the name field padded with blanks, the date, owner,
// group and mode as binutils writes them in its deterministic mode, and
// `size` (or the size field as given, when `size_field` is not empty).
std::string header(std::string_view name, std::size_t size, std::string_view size_field = {},
                   std::string_view end_mark = "`\n") {
    std::string field = size_field.empty() ? std::to_string(size) : std::string(size_field);
    auto padded = [](std::string_view s, std::size_t n) { return std::string(s) + std::string(n - s.size(), ' '); };
    return padded(name, 16) + padded("0", 12) + padded("0", 6) + padded("0", 6) + padded("644", 8) +
           padded(field, 10) + std::string(end_mark);
}

// A whole member: its header, its bytes, and the padding byte after an odd
// count of them.
std::string member(std::string_view name, std::string_view data) {
    return header(name, data.size()) + std::string(data) + (data.size() % 2 != 0 ? "\n" : "");
}

// A BSD member whose name is the first bytes of its data.
std::string bsd_member(std::string_view name, std::string_view text) {
    std::string data = std::string(name) + std::string(text);
    return member("#1/" + std::to_string(name.size()), data);
}

const std::string SIG = "!<arch>\n";
const std::string THIN = "!<thin>\n";

// --- walking them ----------------------------------------------------------

// A source over bytes held in memory that gives short reads, as a pipe
// does; it fails every read from `fail_at` on.
struct short_reads {
    std::string bytes;
    std::size_t at = 8;
    std::size_t fail_at = std::string::npos;

    static long read(void* ctx, char* buf, std::size_t n) {
        auto* m = static_cast<short_reads*>(ctx);
        if (m->at >= m->fail_at) return -1;
        std::size_t k = std::min(n, m->bytes.size() - m->at);
        k = std::min(k, std::size_t{7});  // short reads, as a pipe gives them
        m->bytes.copy(buf, k, m->at);
        m->at += k;
        return static_cast<long>(k);
    }
    static long long skip(void* ctx, long long n) {
        auto* m = static_cast<short_reads*>(ctx);
        if (m->at >= m->fail_at) return -1;
        auto k = std::min(static_cast<std::size_t>(n), m->bytes.size() - m->at);
        m->at += k;
        return static_cast<long long>(k);
    }
};

// How the caller treats each member's text: never reads it (the walk
// passes over it, as when members are read later at their offsets), reads
// all of it through the source, or reads its first byte only.
enum class reading { none, all, first_byte };

// The walk of `archive` as one line: each member as NAME=TEXT (its text
// as found at its offset, or as read through the source), or NAME->PATH
// for a thin one, then how the walk ended.
std::string walk(const std::string& archive, reading how, const std::string& archive_name = "lib.a",
                 std::size_t fail_at = std::string::npos) {
    short_reads src{archive, 8, fail_at};
    archive_walk w = start_walk(archive_kind_of(archive.data(), archive.size()), archive_name,
                                {&src, short_reads::read, short_reads::skip});
    archive_member m;
    std::string out;
    archive_step step;
    while ((step = next_member(w, m)) == archive_step::member) {
        if (m.thin) {
            out += m.name + "->" + m.path + " ";
            continue;
        }
        std::string text = archive.substr(std::min(archive.size(), static_cast<std::size_t>(m.offset)),
                                           static_cast<std::size_t>(m.size));
        if (how != reading::none) {
            EXPECT_EQ(src.at, static_cast<std::size_t>(m.offset)) << m.name;
            std::string got(static_cast<std::size_t>(m.size), '\0');
            std::size_t want = how == reading::all ? got.size() : std::min<std::size_t>(got.size(), 1);
            std::size_t have = 0;
            for (long n; have < want && (n = short_reads::read(&src, got.data() + have, want - have)) > 0;)
                have += static_cast<std::size_t>(n);
            member_read(w, static_cast<long long>(have));
            if (how == reading::all) text = got.substr(0, have);
        }
        out += m.name + "=" + text + " ";
    }
    switch (step) {
    case archive_step::end: return out + "end";
    case archive_step::damaged: return out + "damaged";
    case archive_step::read_failed: return out + "read failed";
    case archive_step::member: break;
    }
    return out + "?";
}

struct walk_case {
    const char* about;
    std::string archive;
    std::string want;
};

void expect_walks(const std::vector<walk_case>& cases) {
    for (const walk_case& c : cases) {
        for (reading how : {reading::none, reading::all, reading::first_byte})
            EXPECT_EQ(walk(c.archive, how), c.want) << c.about << ", reading " << static_cast<int>(how);
    }
}

using namespace std::string_literals;

// Long names, each ended in one of the ways a table ends them.
const std::string NAMES = "A_long_module_name_timer.obj/\nS with a long blank.o/\nzero.obj\0nl.obj\nlast.obj/"s;

TEST(ArchiveWalk, ListsTheMembersOfEachLayout) {
    expect_walks({
        {"no member", SIG, "end"},
        {"GNU short names, an odd member padded",
         SIG + member("a.obj/", "S a Def1\n") + member("b.obj/", "xy"), "a.obj=S a Def1\n b.obj=xy end"},
        {"blanks inside a short name, one before its slash",
         SIG + member("S with blank.o/", "x") + member("end /", "y"), "S with blank.o=x end =y end"},
        {"GNU long names, ended by /LF, a lone LF, a zero byte and the table's end",
         SIG + member("/", "symbols") + member("//", NAMES) +
             member("/0", "t") + member("/30", "b") + member("/53", "z") + member("/62", "n") + member("/69", "l"),
         "A_long_module_name_timer.obj=t S with a long blank.o=b zero.obj=z nl.obj=n last.obj=l end"},
        {"two symbol tables, as in Windows import libraries, and a 64-bit one",
         SIG + member("/", "first") + member("/", "second") + member("/SYM64/", "wide") + member("m.obj/", "m"),
         "m.obj=m end"},
        {"blanks around the size are padding",
         SIG + header("a.obj/", 0, " 2 ") + "ab", "a.obj=ab end"},
        {"a missing padding byte at the end is no fault", SIG + header("a.obj/", 3) + "abc", "a.obj=abc end"},
        {"the padding byte is passed over whatever it is",
         SIG + header("a.obj/", 1) + "a" + "`" + member("b.obj/", "b"), "a.obj=a b.obj=b end"},
        {"a zero byte ends a short name", SIG + member("a.o\0junk/"s, "a"), "a.o=a end"},
    });
}

TEST(ArchiveWalk, ReadsBsdNamesFromTheMemberData) {
    expect_walks({
        {"a #1/N name, the text after it", SIG + bsd_member("long_module_name.obj", "text"),
         "long_module_name.obj=text end"},
        {"zero bytes pad a #1/N name", SIG + bsd_member("odd.o\0\0\0"s, "abc"), "odd.o=abc end"},
        {"blank-padded short names", SIG + member("short.o", "s") + member("b c.o", "bc"), "short.o=s b c.o=bc end"},
        {"the symbol tables in every spelling are passed over",
         SIG + member("__.SYMDEF", "t") + member("__.SYMDEF SORTED", "tt") + bsd_member("__.SYMDEF_64", "t64") +
             bsd_member("__.SYMDEF SORTED\0\0\0\0"s, "t") + member("x.o", "x"),
         "x.o=x end"},
        {"a #1/N name of the whole member leaves no text", SIG + bsd_member("all.o", ""), "all.o= end"},
    });
}

TEST(ArchiveWalk, ThinMembersAreFilesBesideTheArchive) {
    std::string thin = THIN + member("/", "sym") + member("//", "sub/x.obj/\n/abs/y.obj/\n") + header("/0", 40) +
                       header("/11", 7) + header("z.obj/", 3);
    std::string want = "sub/x.obj->lib/sub/x.obj /abs/y.obj->/abs/y.obj z.obj->lib/z.obj end";
    for (reading how : {reading::none, reading::all}) EXPECT_EQ(walk(thin, how, "lib/thin.a"), want);
    EXPECT_EQ(walk(thin, reading::all, "thin.a"), "sub/x.obj->sub/x.obj /abs/y.obj->/abs/y.obj z.obj->z.obj end");
    // Standard input has no folder: its members are found from the current one.
    EXPECT_EQ(walk(thin, reading::all, "/dev/stdin"),
              "sub/x.obj->sub/x.obj /abs/y.obj->/abs/y.obj z.obj->z.obj end");
    // A name table cut short, and a BSD name, which a thin archive cannot store.
    EXPECT_EQ(walk(THIN + header("//", 10) + "abc", reading::none), "damaged");
    EXPECT_EQ(walk(THIN + header("#1/4", 4), reading::none), "damaged");
}

TEST(ArchiveWalk, StopsAtEveryDamageAfterTheMembersBeforeIt) {
    std::string ok = member("a.obj/", "a");
    expect_walks({
        {"a header cut short", SIG + ok + header("b.obj/", 1).substr(0, 30), "a.obj=a damaged"},
        {"a stray byte after the last member", SIG + ok + "\n", "a.obj=a damaged"},
        {"a bad end mark", SIG + ok + header("b.obj/", 1, {}, "`\r") + "b\n", "a.obj=a damaged"},
        {"a size with letters", SIG + ok + header("b.obj/", 0, "1a") + "b\n", "a.obj=a damaged"},
        {"a size with a blank inside", SIG + ok + header("b.obj/", 0, "1 2") + "b\n", "a.obj=a damaged"},
        {"a negative size", SIG + ok + header("b.obj/", 0, "-1"), "a.obj=a damaged"},
        {"a blank size", SIG + ok + header("b.obj/", 0, "          "), "a.obj=a damaged"},
        {"/N without a name table", SIG + ok + member("/0", "b"), "a.obj=a damaged"},
        {"/N outside the name table", SIG + member("//", "a.obj/\n") + ok + member("/7", "b"), "a.obj=a damaged"},
        {"/N with a letter", SIG + member("//", "a.obj/\n") + member("/0x", "b"), "damaged"},
        {"#1/N longer than its member", SIG + ok + member("#1/5", "abc"), "a.obj=a damaged"},
        {"#1/N not decimal", SIG + ok + member("#1/x", "abc"), "a.obj=a damaged"},
        {"a name table cut short", SIG + ok + header("//", 20) + "a.obj/\n", "a.obj=a damaged"},
        {"a symbol table cut short", SIG + ok + header("/", 20) + "abc", "a.obj=a damaged"},
        {"a #1/N name cut short", SIG + ok + header("#1/8", 10) + "abc", "a.obj=a damaged"},
    });
}

TEST(ArchiveWalk, AMemberCutShortGivesWhatIsThereThenDamage) {
    std::string archive = SIG + member("a.obj/", "a") + header("b.obj/", 10) + "S b";
    EXPECT_EQ(walk(archive, reading::none), "a.obj=a b.obj=S b damaged");
    EXPECT_EQ(walk(archive, reading::all), "a.obj=a b.obj=S b damaged");
    EXPECT_EQ(walk(archive, reading::first_byte), "a.obj=a b.obj=S b damaged");
}

TEST(ArchiveWalk, AFailedReadIsNotTakenForTheEnd) {
    std::string archive = SIG + member("a.obj/", "abc") + member("b.obj/", "b");
    std::size_t second = SIG.size() + 60 + 4;
    EXPECT_EQ(walk(archive, reading::none, "lib.a", second), "a.obj=abc read failed");
    EXPECT_EQ(walk(archive, reading::all, "lib.a", second), "a.obj=abc read failed");
    EXPECT_EQ(walk(archive, reading::all, "lib.a", SIG.size() + 20), "read failed");
}

TEST(ArchiveWalk, GivesEachMemberWhereItsTextLies) {
    std::string archive = SIG + member("a.obj/", "abc") + bsd_member("name.o", "xy");
    short_reads src{archive};
    archive_walk w = start_walk(archive_kind::normal, "lib.a", {&src, short_reads::read, short_reads::skip});
    archive_member m;
    ASSERT_EQ(next_member(w, m), archive_step::member);
    EXPECT_EQ(m.offset, 68);
    EXPECT_EQ(m.size, 3);
    EXPECT_FALSE(m.thin);
    ASSERT_EQ(next_member(w, m), archive_step::member);
    EXPECT_EQ(m.offset, 68 + 4 + 60 + 6);
    EXPECT_EQ(m.size, 2);
    EXPECT_EQ(next_member(w, m), archive_step::end);
    EXPECT_EQ(next_member(w, m), archive_step::end);
}

// Members as a walk over a source finds them, and how it ended.
std::string members_of(archive_source src, long long end) {
    archive_walk w = start_walk(archive_kind::normal, "lib.a", src, end);
    archive_member m;
    std::string got;
    archive_step step;
    while ((step = next_member(w, m)) == archive_step::member) got += m.name + " ";
    return got + (step == archive_step::end ? "end" : step == archive_step::damaged ? "damaged" : "read failed");
}

// A header may claim any size: the walk takes no more than the bytes that
// come, from memory or a descriptor, with the archive's size known or not.
TEST(ArchiveWalk, ClaimedSizesPastTheEndAreDamage) {
    const std::string cases[] = {
        SIG + header("//", 0, "9999999999") + "abc/\n" + member("/0", "S x Def1\n"),
        SIG + header("#1/999999999", 999999999) + "abc",
        SIG + member("a.obj/", "S a Def1\n") + header("//", 0, "8888888888"),
    };
    for (const std::string& archive : cases) {
        memory_bytes bytes{archive.data() + SIG.size(), archive.size() - SIG.size()};
        std::string got = members_of(memory_source(bytes), static_cast<long long>(archive.size()));
        EXPECT_TRUE(got.ends_with("damaged")) << got;
        memory_bytes unsized{archive.data() + SIG.size(), archive.size() - SIG.size()};
        EXPECT_EQ(members_of(memory_source(unsized), -1), got);
    }
}

// A descriptor read at offsets stops at its bound, the archive's size when
// it was opened, through a window large or small; what lies past it (members
// added since) is not read, and a read as large as the window goes around it.
TEST(DescriptorSource, ReadsNothingPastItsBound) {
    testing::scratch_dir dir;
    const std::string table = "long_member_name.obj/\n";
    const std::string first = SIG + member("//", table) + member("/0", "S a Def1\n") + member("b.obj/", "S b Def1\n");
    std::string path = dir.file("lib.a", first + member("c.obj/", "S c Def1\n"));
    int fd = sys::raw_open_read(path.c_str());
    ASSERT_GE(fd, 0);
    for (std::size_t window : {std::size_t{1}, std::size_t{60}, std::size_t{256 * 1024}}) {
        descriptor_bytes d;
        d.file = {fd};
        d.bound = static_cast<long long>(first.size());
        d.pos = static_cast<long long>(SIG.size());
        d.window_size = window;
        EXPECT_EQ(members_of(descriptor_source(d), d.bound), "long_member_name.obj b.obj end") << window;
        EXPECT_EQ(read_window(d, d.bound - 3, 10).size(), std::min<std::size_t>(3, window)) << window;
        EXPECT_TRUE(read_window(d, d.bound, 10).empty()) << window;
    }
    sys::raw_close(fd);
}

TEST(ArchiveKind, IsToldByTheWholeSignature) {
    struct row {
        std::string head;
        archive_kind kind;
        bool may_begin;
    };
    const row rows[] = {
        {"!<arch>\n", archive_kind::normal, true},
        {"!<thin>\n", archive_kind::thin, true},
        {"!<arch>\nS a Def1\n", archive_kind::normal, false},
        {"!<arch>\r\n", archive_kind::none, false},
        {"!<arch>", archive_kind::none, true},
        {"!<th", archive_kind::none, true},
        {"", archive_kind::none, true},
        {"!<ar ch", archive_kind::none, false},
        {"S a", archive_kind::none, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(archive_kind_of(r.head.data(), r.head.size()), r.kind) << r.head;
        EXPECT_EQ(may_begin_archive(r.head.data(), r.head.size()), r.may_begin) << r.head;
    }
}

TEST(ArchiveName, IsTheArchiveWithTheMemberInParentheses) {
    EXPECT_EQ(archive_member_name("lib/uart.a", "uart.obj"), "lib/uart.a(uart.obj)");
    EXPECT_EQ(archive_member_name("t.a", ""), "t.a()");
}

// Looking for a header in bytes that begin at some offset of an archive:
// only a place that the walk could read as one counts, and only at an even
// offset of the archive.
TEST(FindHeader, TakesOnlyWhatTheWalkWouldReadAsAHeader) {
    const std::string h = header("b.obj/", 12);
    struct {
        const char* what;
        std::string bytes;
        long long offset;
        long long want;
    } cases[] = {
        {"a header after text", "S x Def12\n" + h, 0, 10},
        {"the same at an odd offset of the archive", "S x Def12\n" + h, 1, -1},
        {"a header at the start", h + "abc", 8, 0},
        {"cut short by the end of the bytes", "ab" + h.substr(0, 59), 0, -1},
        {"a line feed before the end mark", "ab" + h.substr(0, 20) + "\n" + h.substr(21), 0, -1},
        {"a size that is not a count", "ab" + header("b.obj/", 0, "1x"), 0, -1},
        {"an end mark alone", "ab`\n", 0, -1},
        {"a look-alike at an odd place, then a header", std::string(1, 'x') + h + "y" + h, 0, 62},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_header(c.bytes.data(), c.bytes.size(), c.offset), c.want) << c.what;
}

}  // namespace
}  // namespace velnm
