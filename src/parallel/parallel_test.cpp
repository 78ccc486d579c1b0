// The parallel listing against the single thread's, on inputs cut at every
// byte: chunk sizes from one byte up cut small files into many shares.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lister.h"
#include "options.h"
#include "support/chain.h"
#include "support/files.h"
#include "support/scratch.h"
#include "sys/out.h"
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {
namespace {

using namespace std::string_literals;
using strings = std::vector<std::string>;

// The listing of the files with the options, standard output caught in a
// file.
std::string listing(const velnm::testing::scratch_dir& dir, strings args, const strings& paths) {
    std::string caught = dir.path() + "/listing.out";
    int saved = ::dup(STDOUT_FILENO);
    int fd = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    args.insert(args.begin(), "velnm");
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    velnm::main(static_cast<int>(args.size()), argv.data());
    sys::out_flush();
    // The program never gives back the records of its command line; the
    // test does, as it runs the program many times.
    testing::free_chain();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return testing::read_file(caught);
}

// The same, with each file written into a pipe by a thread of its own.
std::string listing_through_pipes(const velnm::testing::scratch_dir& dir, const strings& args, const strings& contents) {
    strings paths;
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        paths.push_back(dir.path() + "/pipe" + std::to_string(i));
        ::unlink(paths.back().c_str());
        if (::mkfifo(paths.back().c_str(), 0600) != 0) return "mkfifo failed";
        writers.emplace_back([path = paths.back(), text = contents[i]] {
            int fd = ::open(path.c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < text.size();) {
                ssize_t put = ::write(fd, text.data() + done, text.size() - done);
                if (put <= 0) break;
                done += static_cast<std::size_t>(put);
            }
            ::close(fd);
        });
    }
    std::string got = listing(dir, args, paths);
    for (std::thread& w : writers) w.join();
    for (const std::string& p : paths) ::unlink(p.c_str());
    return got;
}

class Chunked : public ::testing::Test {
protected:
    // Lists the files with one thread, then in chunks of every size from
    // one byte to past the largest file, and demands the same bytes; with
    // no option and with each format, filter and prefix of one pass.
    void expect_same_at_every_cut(const strings& contents, int threads = 4) {
        const strings option_sets[] = {{}, {"-A"}, {"-u"}, {"-U"}, {"-P"}, {"-j"}, {"-AP"}, {"-Au"}, {"-AUj"}};
        for (const strings& opts : option_sets) {
            SCOPED_TRACE("options " + (opts.empty() ? std::string("none") : opts[0]));
            expect_same_at_every_cut(contents, threads, opts);
            if (HasFatalFailure()) return;
        }
    }

    void expect_same_at_every_cut(const strings& contents, int threads, const strings& options) {
        strings paths;
        std::size_t largest = 0;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            paths.push_back(dir.file("f" + std::to_string(i), contents[i]));
            largest = std::max(largest, contents[i].size());
        }
        strings one_thread = options;
        one_thread.push_back("--threads=1");
        std::string want = listing(dir, one_thread, paths);
        strings with_threads = options;
        with_threads.push_back("--threads=" + std::to_string(threads));
        // Pipes are cut as they are read, files at fixed offsets.
        bool pipes_too = options.empty() || (options.size() == 1 && options[0] == "-A");
        std::string want_pipes = pipes_too ? listing_through_pipes(dir, one_thread, contents) : "";
        for (std::size_t size = 1; size <= largest / 2 + 1; ++size) {
            strings opts = with_threads;
            opts.push_back("--chunk-size=" + std::to_string(size));
            ASSERT_EQ(listing(dir, opts, paths), want) << "chunks of " << size << " bytes";
            if (pipes_too) {
                ASSERT_EQ(listing_through_pipes(dir, opts, contents), want_pipes) << "pipes, chunks of " << size << " bytes";
            }
        }
    }

    velnm::testing::scratch_dir dir;
};

const std::string long_name(40, 'n');

TEST_F(Chunked, ListsRecordsMissingPartsFromTheChunksBefore) {
    // Every record that takes a field from an earlier line, after every
    // kind of line that sets one.
    expect_same_at_every_cut({
        "S early Def0001\nS\nS x\nS y D\nS z Def\n"
        "A _CODE size 1c flags 0\nS a Def\nS\nS b\nS c Ref\nS d Def10\n"
        "A _DATA\nS e Def\nS\nA  _BSS size 4 flags 0\nS f D ef0010\nA VECTORS size 2\nS g Def\n"
        "L0 blink\nS " + long_name + " Def2\nS\nS h Def3\nL1 x\nS\nA _CODE size 1\nS\n"});
}

TEST_F(Chunked, KeepsTheReadersRulesAtEveryCut) {
    expect_same_at_every_cut({
        "A _CODE size 1c flags 0\r\nS a Def1\r\nS b\r\r\nS c Def2\rS d Def3\r\n\r\n"
        "S " + std::string(200, 'x') + " Def4\nS e\n" + std::string(127, 'y') + "\nS f Def5\n" +
        std::string(126, 'z') + "\r\nS g Def6\n" + std::string(300, '\r') + "S h\n"});
    expect_same_at_every_cut({"S a Def1\n\0S b Def2\nS c\0 Def3\nS d Def4\nS\0\n"s +
                              std::string(130, 'q') + "\0S e Def5\nS\n"s});
    // A Ctrl-Z ends the file wherever it stands, also right after a
    // carriage return; the next file goes on with the state.
    expect_same_at_every_cut({"A _DATA size 1 flags 0\nS a Def1\nS b\r\x1aS c Def3\nS d\n", "S\nS e Def\n"});
    expect_same_at_every_cut({"S a Def1\r\nS b\x1a\nS c\n", "A _BSS\nS x Def7\n\x1a"});
    expect_same_at_every_cut({"S a Def1\r\nS b Def2\r"});
}

TEST_F(Chunked, PrefixesLinesWithTheHeadingBeforeThem) {
    // Headings in some chunks and not in others; files with and without.
    expect_same_at_every_cut({"S a Def1\nL0 first\nS b Ref\nS c Def2\nA _CODE size 1\nS d Def3\nS\n"
                              "L0 second\nS e Def4\nS f\nL0 " + long_name + "\nS g Def5\n",
                              "S h Def6\nS i Ref\nL0 third\nS\n"});
}

TEST_F(Chunked, CarriesTheStateBetweenSmallAndLargeFiles) {
    // Files of every size in one chain, the small ones listed by one thread.
    std::string big;
    for (int i = 0; i < 40; ++i) big += "S s" + std::to_string(i) + " Def" + std::to_string(i) + "\n";
    expect_same_at_every_cut({"A _CODE size 2 flags 0\nS a\n", big + "A _DATA size 3\n", "S\n", "", "S b Def\n", big});
}

TEST_F(Chunked, LinesWithoutALineFeedLongerThanAChunk) {
    std::string line;
    for (int i = 0; i < 700; ++i) line += i % 7 == 0 ? '\r' : static_cast<char>('a' + i % 26);
    expect_same_at_every_cut({"S a Def1\n" + line + "\nS b\n" + line, "S\n"});
}

TEST_F(Chunked, LinesLongerThanAChunkReachesAreListedOnByOneThread) {
    // A chunk that cannot find the line feed that ends it, or stands on a
    // Ctrl-Z, hands the rest of the file to the writer.
    std::string longest(70000, 'x');
    const strings files = {"S a Def1\n" + longest + "\nS b\n" + longest + "\r\rS c Def2\n" + std::string(300, 'y'),
                           "S\nS d Def3\n\x1aS e\n"};
    std::string want = listing(dir, {"--threads=1"}, {dir.file("f0", files[0]), dir.file("f1", files[1])});
    for (const char* size : {"1", "100", "4096", "65536", "70001", "100000"})
        EXPECT_EQ(listing(dir, {"--threads=3", std::string("--chunk-size=") + size}, {dir.path() + "/f0", dir.path() + "/f1"}), want)
            << "chunks of " << size << " bytes";
}

TEST_F(Chunked, AgreesWithOneThreadOnRandomStreams) {
    std::mt19937 gen(13);
    const char* const parts[] = {"S ", "A ", "L0 ", "L", "x", "_CODE", "_DATA", "_BSS", " size 1c",
                                 " flags 0", " Def", " Ref", "12", "\n", "\r", "\r\n", " ", "",
                                 "\x1a", "D", "ef"};
    for (int round = 0; round < 12; ++round) {
        strings files(1 + gen() % 3);
        for (std::string& f : files)
            for (int n = static_cast<int>(gen() % 120); n > 0; --n) {
                unsigned k = gen() % 21;
                f += k == 17 ? std::string(1, '\0') : k == 18 && gen() % 8 != 0 ? std::string("\n") : std::string(parts[k]);
            }
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same_at_every_cut(files, 1 + static_cast<int>(gen() % 6));
        if (HasFatalFailure()) return;
    }
}

// A member's header: its name field, a size, the rest as ar writes it.
std::string member_header(const std::string& name, std::size_t size) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
    return std::string(h, 60);
}

// A library of many small modules, with GNU names (one in seven in the name
// table) or BSD names (#1/N for the long ones), and with `table_at`, a
// second symbol table among the members there.
std::string library(int members, bool bsd, int table_at = -1) {
    std::mt19937 gen(static_cast<unsigned>(members));
    std::string names, body;
    for (int m = 0; m < members; ++m) {
        if (m == table_at) {
            std::string table(40, '\1');
            body += member_header(bsd ? "__.SYMDEF" : "/", table.size()) + table;
        }
        std::string text = "L0 mod" + std::to_string(m) + "\r\nA _CODE size 10 flags 0\r\n";
        for (int i = static_cast<int>(gen() % 60); i > 0; --i)
            text += "S s" + std::to_string(m) + "_" + std::to_string(i) + (i % 3 ? " Def" : " Ref") + std::to_string(i) + "\r\n";
        std::string name = m % 7 == 0 ? "a_long_module_name_" + std::to_string(m) + ".obj" : "m" + std::to_string(m) + ".obj";
        if (bsd && name.size() > 15) {
            body += member_header("#1/" + std::to_string(name.size()), name.size() + text.size()) + name + text;
            text = name + text;
        } else if (bsd) {
            body += member_header(name, text.size()) + text;
        } else if (name.size() > 15) {
            body += member_header("/" + std::to_string(names.size()), text.size()) + text;
            names += name + "/\n";
        } else {
            body += member_header(name + "/", text.size()) + text;
        }
        if (text.size() % 2 != 0) body += "\n";
    }
    std::string head = "!<arch>\n";
    if (!names.empty()) head += member_header("//", names.size()) + names + (names.size() % 2 ? "\n" : "");
    return head + body;
}

TEST_F(Chunked, ListsLongLibrariesAsOneThread) {
    const std::string libraries[] = {library(1500, false), library(1500, true), library(1500, false, 700),
                                     library(1500, true, 900)};
    for (const std::string& lib : libraries) {
        std::string path = dir.file("lib.a", lib);
        for (const strings& opts : {strings{}, strings{"-A"}, strings{"-P", "-u"}}) {
            strings one = opts;
            one.push_back("--threads=1");
            std::string want = listing(dir, one, {path});
            ASSERT_FALSE(want.empty());
            for (const char* size : {"4096", "65536", "1048576"}) {
                strings many = opts;
                many.push_back("--threads=5");
                many.push_back(std::string("--chunk-size=") + size);
                // Compared whole: the listings are too long for a readable difference.
                ASSERT_TRUE(listing(dir, many, {path}) == want) << "chunks of " << size << ", " << lib.size() << " bytes";
            }
        }
    }
}

// Members whose text holds lines that look like member headers, at odd
// and even offsets, with sizes that lead anywhere: where the listing looks
// for the header that ends a run of members it finds these first, and
// must still list every member as one thread walks them.
std::string library_of_lookalikes(int members) {
    std::string body;
    for (int m = 0; m < members; ++m) {
        std::string text = "L0 mod" + std::to_string(m) + "\nA _CODE size 10 flags 0\n" + std::string(m % 3, 'x') + "\n";
        for (int i = 0; i < 40; ++i) {
            text += "S s" + std::to_string(m) + "_" + std::to_string(i) + " Def" + std::to_string(i) + "\n";
            std::size_t fake_size = i % 4 == 0 ? 2 : i % 4 == 1 ? 100000 : i % 4 == 2 ? 9 : 1u << 20;
            text += member_header("f" + std::to_string(i) + ".obj/", fake_size);
        }
        body += member_header("m" + std::to_string(m) + ".obj/", text.size()) + text;
        if (text.size() % 2 != 0) body += "\n";
    }
    return "!<arch>\n" + body;
}

TEST_F(Chunked, ListsLibrariesWhoseTextLooksLikeHeadersAsOneThread) {
    std::string path = dir.file("lib.a", library_of_lookalikes(600));
    for (const strings& opts : {strings{}, strings{"-A"}}) {
        strings one = opts;
        one.push_back("--threads=1");
        std::string want = listing(dir, one, {path});
        ASSERT_NE(want.find("s599_39"), std::string::npos);
        for (const char* size : {"3", "4096", "65536", "1048576"}) {
            strings many = opts;
            many.push_back("--threads=5");
            many.push_back(std::string("--chunk-size=") + size);
            ASSERT_TRUE(listing(dir, many, {path}) == want) << "chunks of " << size;
        }
    }
}

// A library of small and large members (GNU or BSD names, CR LF or not,
// headings, symbol tables among them). The filler walks on to each large member, places the small
// members it walked as a span and cuts a large one into runs of shares,
// every run's lines named after its member; where a span's output fills
// up, the writer lists the rest of the span itself.
std::string mixed_library(unsigned seed) {
    std::mt19937 gen(seed);
    auto chance = [&](int percent) { return static_cast<int>(gen() % 100) < percent; };
    const bool bsd = chance(50);
    std::string names, body;
    for (int m = 0, members = 1 + static_cast<int>(gen() % 40); m < members; ++m) {
        if (chance(8)) body += member_header(bsd ? "__.SYMDEF" : "/", 40) + std::string(40, '\1');
        const bool large = chance(20);
        const char* eol = chance(30) ? "\r\n" : "\n";
        std::string text;
        for (int i = 0, lines = large ? 2000 + static_cast<int>(gen() % 28000) : static_cast<int>(gen() % 40); i < lines;
             ++i) {
            std::string id = std::to_string(m) + "_" + std::to_string(i);
            int r = static_cast<int>(gen() % 100);
            text += r < 70 ? "S s" + id + " Def" + std::to_string(i % 4096) : r < 80 ? "S s" + id + " Ref0"
                    : r < 90                                                     ? "A _CODE size 1" + id.substr(0, 1)
                                                                                 : "L0 mod" + id;
            text += eol;
        }
        std::string name = chance(30) ? "a_long_module_name_" + std::to_string(m) + ".obj" : "m" + std::to_string(m) + ".obj";
        if (name.size() > 15 && bsd) {
            body += member_header("#1/" + std::to_string(name.size()), name.size() + text.size()) + name + text;
            text = name + text;
        } else if (name.size() > 15) {
            body += member_header("/" + std::to_string(names.size()), text.size()) + text;
            names += name + "/\n";
        } else {
            body += member_header(name + (bsd ? "" : "/"), text.size()) + text;
        }
        if (text.size() % 2 != 0) body += "\n";
    }
    std::string lib = "!<arch>\n";
    if (!names.empty()) lib += member_header("//", names.size()) + names + (names.size() % 2 ? "\n" : "");
    return lib + body;
}

TEST_F(Chunked, ListsMixedLibrariesAsOneThread) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::string path = dir.file("lib.a", mixed_library(seed));
        for (const strings& opts : {strings{}, strings{"-A"}}) {
            strings one = opts;
            one.push_back("--threads=1");
            std::string want = listing(dir, one, {path});
            for (const char* size : {"4096", "16384", "65536"}) {
                strings many = opts;
                many.push_back("--threads=4");
                many.push_back(std::string("--chunk-size=") + size);
                ASSERT_TRUE(listing(dir, many, {path}) == want) << "seed " << seed << ", chunks of " << size;
            }
        }
    }
}

// The reports read the same inputs through the workers, each record handed
// on in order with the fields and the member names one thread gives it.
TEST_F(Chunked, ReportsOnMixedLibrariesAsOneThread) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::string lib = dir.file("lib.a", mixed_library(seed));
        std::string plain = dir.file("main.obj", "S main Def0\nS lone Ref0\nL0 second\nA _CODE size 10 flags 0\n");
        for (const strings& opts : {strings{"--xref"}, strings{"--areas"}, strings{"--unresolved", "-A"}}) {
            strings one = opts;
            one.push_back("--threads=1");
            std::string want = listing(dir, one, {plain, lib});
            for (const char* size : {"4096", "65536"}) {
                strings many = opts;
                many.push_back("--threads=4");
                many.push_back(std::string("--chunk-size=") + size);
                ASSERT_TRUE(listing(dir, many, {plain, lib}) == want) << "seed " << seed << ", " << opts[0] << ", chunks of " << size;
            }
        }
    }
}

// --check and --xref group their names in parts that threads take (one
// for each 65,536 names), and the reports print in jobs of a few thousand
// names or records, which any thread prints and the calling thread writes
// out in order: a run of names that share their first two bytes, and an
// area's records, span several jobs here.
TEST_F(Chunked, PrintsReportsOfManyNamesAsOneThread) {
    std::string first, second;
    for (int i = 0; i < 160000; ++i) {
        std::string name = (i % 4 == 0 ? "zy_common_" : i % 8 == 1 ? "q" : "zz") + std::to_string(i * 7919L % 1000003);
        first += "S " + name + (i % 5 == 0 ? " Ref0\n" : " Def" + std::to_string(i % 4) + "\n");
        if (i % 2 == 0) second += "S " + name + (i % 7 == 0 ? " Def1\n" : " Ref0\n");
        if (i % 10000 == 0) first += "L0 part" + std::to_string(i) + "\n";
        if (i % 8 == 0) first += "A area" + std::to_string(i % 3) + " size " + std::to_string(i % 997 + 1) + " flags 0\n";
    }
    // Runs of two names each that differ in their last byte alone, the
    // greater first: each part's names of such a run share all their bytes.
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (const char* last : {"1", "0"}) second += std::string("S ") + a + b + "_pair_" + last + " Def0\nS " + a + b + "_pair_" + last + " Def2\n";
    // A run of C++-like names (all its names share "_ZNKfmt"), in which
    // thousands agree in the two bytes after that and differ in the next
    // two, and thousands agree in all eight bytes after it: parted again by
    // the next bytes, and then sorted by the bytes after the eight.
    for (int k = 0; k < 6000; ++k) {
        second += "S _ZNKfmtzz" + std::to_string(1000 + k * 37 % 9000) + " Def3\n";
        second += "S _ZNKfmt_long_start_" + std::to_string(k * 7 % 6000) + " Ref0\n";
    }
    const strings files{dir.file("first.obj", first), dir.file("second.obj", second)};
    for (const strings& report : {strings{"--check"}, strings{"--xref"}, strings{"--unresolved"}, strings{"--unresolved", "-A"},
                                  strings{"--areas"}}) {
        strings one = report;
        one.push_back("--threads=1");
        std::string want = listing(dir, one, files);
        ASSERT_GT(std::count(want.begin(), want.end(), '\n'), 9000) << report[0];
        for (const char* threads : {"--threads=2", "--threads=5"}) {
            strings many = report;
            many.push_back(threads);
            many.push_back("--chunk-size=4096");
            EXPECT_TRUE(listing(dir, many, files) == want) << report[0] << ", " << threads;
        }
    }
}

}  // namespace
}  // namespace velnm
