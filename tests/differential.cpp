// The parallel listing against one thread on many random inputs: damaged
// lines, every kind of carriage return, Ctrl-Z anywhere, lines of 1 byte to
// 200 KB, one to five inputs, some of them pipes, some archives of such
// members in every naming (long names among them, look-alike headers in
// their text, now and then cut short), at random chunk sizes and thread
// counts, now and then within a limit of address space, with every
// one-pass option. Each listing, its messages and its status must be those
// of --threads=1, byte for byte. A third of the runs ask for sizes (-S,
// --size-sort, with the formats, filters, -A and -r) and are held instead
// to the plain model of the reference.
// The reports (--check, --xref, --areas, --unresolved) are held to a plain
// model of their rules, at random chunk sizes and thread counts as well.
// Usage: velnm_differential PROGRAM COUNT [SEED]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "support/files.h"
#include "support/link_model.h"
#include "support/reference.h"
#include "support/run.h"
#include "support/scratch.h"

namespace {

using velnm::testing::run;
using velnm::testing::run_result;

// With `areas` false, no line is an area record (what comes before the
// first one is listed otherwise with sizes).
std::string random_input(std::mt19937& gen, bool areas = true) {
    static const char* const parts[] = {"S ", "A ", "L0 ", "L", "x", "_CODE", "_DATA", "_BSS", " size 1c",
                                        " flags 0", " Def", " Ref", "12", "ab", "\n", "\r", "\r\n", " ", "\t",
                                        "D", "ef", "\n", "\n", "S s Def1\n", "A _CODE size 1 flags 0\n"};
    constexpr unsigned count = sizeof parts / sizeof parts[0];
    std::string text;
    // Whole records with values and sizes of their own, for the sizes.
    auto number = [&gen] {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(gen() % 4 == 0 ? gen() : gen() % 300));
        return std::string(digits);
    };
    for (int n = static_cast<int>(gen() % 3000); n > 0; --n) {
        unsigned k = gen() % (count + 6);
        if (k < count && (areas || parts[k][0] != 'A')) text += parts[k];
        else if (k < count) text += "x";
        else if (k == count) text += std::string(1 + gen() % (gen() % 8 == 0 ? 200000 : 300), 'n');
        else if (k == count + 1) text += std::string(1 + gen() % 5, '\r');
        else if (k == count + 2 && gen() % 6 == 0) text += '\x1a';
        else if (k == count + 4) text += "S v" + std::to_string(gen() % 50) + (gen() % 4 == 0 ? " Ref" : " Def") + number() + "\n";
        else if (k == count + 5 && areas && gen() % 3 == 0) text += "A _CODE size " + number() + " flags 0\n";
        else text += std::string(1, '\0');
    }
    return text;
}

// A header that text may hold where the filler looks for the next member:
// a name table, a long name or a member, each of a size that leads
// anywhere, up to far past the archive's end.
std::string look_alike_header(std::mt19937& gen) {
    static const char* const names[] = {"//", "/0", "/", "#1/20", "#1/999999999", "x.obj/", "__.SYMDEF"};
    static const char* const sizes[] = {"0", "1", "60", "4093", "100000", "9999999999"};
    return velnm::testing::archive_header(names[gen() % 7], sizes[gen() % 6]);
}

// Text of a member: now and then with look-alike headers at even and odd
// places, with or without a line feed before them.
std::string random_member_text(std::mt19937& gen, bool areas) {
    std::string text = random_input(gen, areas);
    text.resize(std::min<std::size_t>(text.size(), gen() % 3 == 0 ? 300000 : 2000));
    if (gen() % 4 == 0)
        for (int n = 1 + static_cast<int>(gen() % 20); n > 0; --n)
            text.insert(gen() % (text.size() + 1), (gen() % 2 == 0 ? "\n" : "") + look_alike_header(gen));
    return text;
}

// An archive of up to 40 random members, named in one of the layouts
// (long names now and then longer than a line the workers keep room for),
// now and then cut short.
std::string random_archive(std::mt19937& gen, bool areas = true) {
    using namespace velnm::testing;
    const archive_naming namings[] = {archive_naming::gnu_short, archive_naming::gnu_long, archive_naming::bsd_short,
                                      archive_naming::bsd_long};
    archive_naming naming = namings[gen() % 4];
    bool long_names = (naming == archive_naming::gnu_long || naming == archive_naming::bsd_long) && gen() % 4 == 0;
    std::vector<archive_entry> members;
    for (int n = static_cast<int>(gen() % 40); n > 0; --n) {
        std::string name = "m" + std::to_string(members.size()) + ".obj";
        if (long_names) name += std::string(gen() % 10000, 'n');
        members.push_back({name, random_member_text(gen, areas)});
    }
    std::string a = build_archive(members, naming, gen() % 2 == 0);
    if (gen() % 5 == 0) a.resize(gen() % (a.size() + 1));
    return a;
}

// Modules that reference and define names of a small set, so that a link
// of several of them and of archives of them meets every rule: members
// wanted in later passes, names defined twice, names nobody defines.
std::string random_modules(std::mt19937& gen) {
    std::string text;
    for (int m = static_cast<int>(gen() % 4); m > 0; --m) {
        if (gen() % 4 != 0) text += "L0 m" + std::to_string(gen() % 6) + "\n";
        for (int n = static_cast<int>(gen() % 6); n > 0; --n) {
            switch (gen() % 4) {
            case 0:
                text += "A " + std::string(gen() % 2 == 0 ? "_CODE" : "_DATA") + " size " +
                        std::to_string(gen() % 300) + " flags 0\n";
                break;
            case 1: text += "S n" + std::to_string(gen() % 12) + " Def" + std::to_string(gen() % 100) + "\n"; break;
            default: text += "S n" + std::to_string(gen() % 12) + " Ref0\n"; break;
            }
        }
    }
    return text;
}

// An archive of up to 12 such members.
std::string random_library(std::mt19937& gen) {
    using namespace velnm::testing;
    std::vector<archive_entry> members;
    for (int n = static_cast<int>(gen() % 12); n > 0; --n)
        members.push_back({"m" + std::to_string(members.size()) + ".obj", random_modules(gen)});
    archive_naming naming = gen() % 2 == 0 ? archive_naming::gnu_short : archive_naming::bsd_long;
    return build_archive(members, naming, gen() % 2 == 0);
}

// Writes `text` into the named pipe `path` from a process of its own, so
// that this one stays one thread and forks the program safely (under an
// emulator a fork beside a running thread can hang the child); gives its id.
pid_t feed(const std::string& path, const std::string& text) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int fd = ::open(path.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < text.size();) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
}

struct trial {
    std::vector<std::string> texts;
    std::vector<bool> piped;
    std::vector<std::string> options;
    int threads;
    unsigned long chunk;
    unsigned long address_space;  // KiB of address space both listings run within; 0: no limit
};

// The options that ask for sizes, and how the model takes them.
struct sized_choice {
    std::vector<std::string> words;
    velnm::reference::sized_options model;
};

std::vector<sized_choice> sized_choices() {
    using o = velnm::reference::sized_options;
    auto with = [](auto set) {
        o m;
        set(m);
        return m;
    };
    return {
        {{"-S"}, with([](o& m) { m.print_size = true; })},
        {{"--size-sort"}, with([](o& m) { m.size_sort = true; })},
        {{"--size-sort", "-rS"}, with([](o& m) { m.size_sort = m.reverse = m.print_size = true; })},
        {{"-Sr"}, with([](o& m) { m.print_size = m.reverse = true; })},
        {{"-SA"}, with([](o& m) { m.print_size = m.print_file_name = true; })},
        {{"-SP"}, with([](o& m) { m.print_size = true; m.format = o::form::posix; })},
        {{"-SAP"}, with([](o& m) { m.print_size = m.print_file_name = true; m.format = o::form::posix; })},
        {{"-Sj"}, with([](o& m) { m.print_size = true; m.format = o::form::just_symbols; })},
        {{"-Su"}, with([](o& m) { m.print_size = true; m.shown = o::filter::undefined_only; })},
        {{"-SU"}, with([](o& m) { m.print_size = true; m.shown = o::filter::defined_only; })},
        {{"--size-sort", "-A"}, with([](o& m) { m.size_sort = m.print_file_name = true; })},
        {{"--size-sort", "-Pr"}, with([](o& m) { m.size_sort = m.reverse = true; m.format = o::form::posix; })},
    };
}

run_result list(const std::string& program, const velnm::testing::scratch_dir& dir, const trial& t, bool one_thread) {
    std::vector<std::string> words;
    if (t.address_space != 0) words = {"prlimit", "--as=" + std::to_string(t.address_space * 1024)};
    words.push_back(program);
    words.insert(words.end(), t.options.begin(), t.options.end());
    words.push_back(one_thread ? "--threads=1" : "--threads=" + std::to_string(t.threads));
    if (!one_thread) words.push_back("--chunk-size=" + std::to_string(t.chunk));
    std::vector<pid_t> feeders(t.texts.size(), -1);
    for (std::size_t i = 0; i < t.texts.size(); ++i) {
        std::string path = dir.path() + "/in" + std::to_string(i);
        ::unlink(path.c_str());
        if (t.piped[i]) {
            ::mkfifo(path.c_str(), 0600);
            feeders[i] = feed(path, t.texts[i]);
        } else {
            dir.file("in" + std::to_string(i), t.texts[i]);
        }
        words.push_back(path);
    }
    run_result r = run(words);
    // A pipe the program never opened (it stopped at an error before it)
    // still has its writer waiting, or about to wait: open it until the
    // writer has ended.
    for (std::size_t i = 0; i < t.texts.size(); ++i)
        while (feeders[i] > 0 && ::waitpid(feeders[i], nullptr, WNOHANG) == 0) {
            int fd = ::open((dir.path() + "/in" + std::to_string(i)).c_str(), O_RDONLY | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fd >= 0) ::close(fd);
        }
    return r;
}

// The input files of a trial as the program is given them.
std::vector<std::string> input_paths(const velnm::testing::scratch_dir& dir, const trial& t) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < t.texts.size(); ++i) paths.push_back(dir.path() + "/in" + std::to_string(i));
    return paths;
}

// The words of a report as the program is given them.
std::vector<std::string> report_words(const std::string& report) {
    std::size_t blank = report.find(' ');
    if (blank == std::string::npos) return {report};
    return {report.substr(0, blank), report.substr(blank + 1)};
}

// What the model of the reports says the program writes.
run_result modelled(const velnm::testing::scratch_dir& dir, const trial& t, const std::string& report) {
    auto open = [](const std::string& path) { return velnm::testing::read_file_if_any(path); };
    std::vector<std::string> names = input_paths(dir, t);
    velnm::reference::run_output o =
        report.starts_with("--unresolved")
            ? velnm::reference::unresolved_report(names, t.texts, open, report != "--unresolved")
            : velnm::reference::link_report(report, names, t.texts, open);
    return {o.out, o.err, o.status};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velnm_differential PROGRAM COUNT [SEED [KEEP]]\n");
        return 2;
    }
    // A pipe whose reader is gone fails the feeder's write, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::string program = argv[1];
    int count = std::atoi(argv[2]);
    unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 gen(seed);
    const char* const options[] = {"", "-A", "-u", "-U", "-P", "-j", "-AP", "-Au", "-AUj"};
    const char* const reports[] = {"--check", "--xref", "--areas", "--unresolved", "--unresolved -A"};
    // A program that cannot start within the limit (under a sanitizer or an
    // emulator) runs without one.
    constexpr unsigned long LIMIT_KIB = 65536;
    bool limits = run({"prlimit", "--as=" + std::to_string(LIMIT_KIB * 1024), program, "--version"}).status == 0;
    if (!limits) std::printf("no limits of address space: the program does not start within %lu KiB\n", LIMIT_KIB);
    const std::vector<sized_choice> sized = sized_choices();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        trial t;
        const sized_choice* with_sizes = gen() % 3 == 0 ? &sized[gen() % sized.size()] : nullptr;
        // A run in five of the others is a report of the link, three in four
        // of them of modules made for it, most of them in archives.
        const char* report = with_sizes == nullptr && gen() % 5 == 0 ? reports[gen() % 5] : nullptr;
        bool modules = report != nullptr && gen() % 4 != 0;
        bool areas = with_sizes == nullptr || gen() % 4 != 0;
        for (int n = 1 + static_cast<int>(gen() % 5); n > 0; --n) {
            if (modules) t.texts.push_back(gen() % 3 != 0 ? random_library(gen) : random_modules(gen));
            else t.texts.push_back(gen() % 4 == 0 ? random_archive(gen, areas) : random_input(gen, areas));
            t.piped.push_back(gen() % 4 == 0);
        }
        if (with_sizes != nullptr) t.options = with_sizes->words;
        else if (report != nullptr) t.options = report_words(report);
        else if (const char* o = options[gen() % 9]; *o != '\0') t.options = {o};
        t.threads = 2 + static_cast<int>(gen() % 15);
        unsigned long scale[] = {16, 1024, 100000};
        t.chunk = 1 + gen() % scale[gen() % 3];
        // Now and then a limit of address space that one thread lists within.
        t.address_space = gen() % 8 == 0 && limits ? LIMIT_KIB : 0;
        velnm::testing::scratch_dir dir;
        run_result want;
        if (with_sizes != nullptr) {
            std::vector<std::string> names;
            for (std::size_t f = 0; f < t.texts.size(); ++f) names.push_back(dir.path() + "/in" + std::to_string(f));
            velnm::reference::run_output model = velnm::reference::sized_run(
                names, t.texts, [](const std::string&) { return std::nullopt; }, with_sizes->model);
            want = {model.out, model.err, model.status};
        } else if (report != nullptr) {
            want = modelled(dir, t, report);
        } else {
            want = list(program, dir, t, true);
        }
        run_result got = list(program, dir, t, false);
        if (got.out != want.out || got.err != want.err || got.status != want.status) {
            ++failures;
            std::string shown;
            for (const std::string& o : t.options) shown += (shown.empty() ? "" : " ") + o;
            std::printf("input %d differs%s: %zu files, options '%s', %d threads, chunks of %lu bytes, address space %lu KiB\n",
                        i, with_sizes != nullptr ? " from the model" : "", t.texts.size(), shown.c_str(), t.threads,
                        t.chunk, t.address_space);
            // With a folder named, the texts of each input that differs are
            // written there (KEEP/inputN-FILE), to be listed again by hand.
            if (argc > 4)
                for (std::size_t f = 0; f < t.texts.size(); ++f) {
                    std::string path = std::string(argv[4]) + "/input" + std::to_string(i) + "-" + std::to_string(f);
                    if (FILE* out = std::fopen(path.c_str(), "wb")) {
                        std::fwrite(t.texts[f].data(), 1, t.texts[f].size(), out);
                        std::fclose(out);
                    }
                }
        }
    }
    std::printf("%d of %d inputs differ\n", failures, count);
    return failures == 0 ? 0 : 1;
}
