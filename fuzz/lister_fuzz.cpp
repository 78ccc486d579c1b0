// Feeds arbitrary bytes through the whole lister and compares its listing,
// byte for byte, with the plain reference's: any difference is a fault, as
// is a crash. The bytes are cut into one to three files, read in text mode,
// scanned and listed exactly as the program does; the first file may be
// padded so that the fuzzed bytes straddle the edge of the 128 KiB blocks in
// which the program reads, or be made an archive of members.
//
// The input: byte 0 chooses how many files (mod 3) and the padding (the
// rest of it divided by 3, mod 10: 1 to 5 one of five fillers, else none,
// so that half the inputs run quickly unpadded; byte 0 divided by 30 odd
// runs the program with --threads=1, whose reader walks its blocks' lines
// where they lie); bytes 1 and
// 2 say where to cut; with padding, byte 3 says how far before the block's
// edge the fuzzed bytes begin (0 to 199 bytes), and bit 0 of byte 4 makes
// the last byte before the edge a carriage return. The rest is the files'
// text. A file that begins with an archive's signature is an archive.
//
// Byte 0 of 240 or more makes an archive instead: bits 0 and 1 of byte 1
// choose how its members are named (GNU short or long, BSD short or long),
// bit 2 adds symbol tables, bit 3 pads with "S" in place of a line feed,
// bit 4 asks for -A; byte 2 mod 8 chooses a damage (4: the archive cut
// short at byte 3's share of it, 5: byte 3 after its end, 6: the byte at
// byte 3's share changed to byte 4; else none). The text from byte 5 on is
// cut at each 0x01 byte into the members; what follows a 0x02 byte is a
// plain file after the archive. A run that the reference ends with an error
// runs in a child process, whose listing, message and status must be the
// reference's.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "error_runs.h"
#include "support/archives.h"
#include "support/chain.h"
#include "support/files.h"
#include "support/reference.h"
#include "support/scratch.h"
#include "sys/out.h"
#include "velnm.h"

namespace {

using velnm::testing::free_chain;
using velnm::testing::read_file;
using velnm::testing::write_file;

constexpr std::size_t BLOCK = 128 * 1024;

// A first file that sets the value and the definition character; the
// program and the reference both read it before the input, so that the
// input's records that lack them take the same fields in both.
const std::string SETTLE = "S - Xef0\n";

const char* const FILLERS[] = {
    "S f Def1\n",
    "A _CODE size 1 flags 0\r\n",
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    "\r\r\n",
    "S g Def2",
};

std::string dir;
std::string capture;  // the file that holds standard output during a run
std::string errors;   // the file that holds a child's standard error

std::string read_capture() {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t got = ::pread(STDOUT_FILENO, buf, sizeof buf, at);
        if (got < 0) std::abort();
        if (got == 0) break;
        out.append(buf, static_cast<std::size_t>(got));
        at += got;
    }
    return out;
}

std::vector<std::string> file_names(std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back(dir + "/f" + std::to_string(i));
    return names;
}

// The program's run on the files, from its main in this process with
// standard output on the capture file; in a child process when the run
// ends with an error, which ends the process.
velnm::reference::run_output program_run(std::size_t files, bool print_file_name, bool one_thread, bool fails) {
    std::vector<std::string> names = file_names(files);
    std::vector<char*> argv{const_cast<char*>("velnm")};
    if (print_file_name) argv.push_back(const_cast<char*>("-A"));
    if (one_thread) argv.push_back(const_cast<char*>("--threads=1"));
    for (std::string& n : names) argv.push_back(n.data());
    argv.push_back(nullptr);
    if (::ftruncate(STDOUT_FILENO, 0) != 0) std::abort();
    if (!fails) {
        velnm::main(static_cast<int>(argv.size() - 1), argv.data());
        velnm::sys::out_flush();
        free_chain();
        return {read_capture(), "", 0};
    }
    fuzz_runs::child_end end = fuzz_runs::main_in_child(argv, errors);
    return {read_capture(), end.err, end.status};
}

// The archive that the input asks for, from `text`; the text after a 0x02
// byte is left in `after`.
std::string fuzzed_archive(const std::uint8_t* data, std::string text, std::string& after) {
    if (std::size_t cut = text.find('\x02'); cut != std::string::npos) {
        after = text.substr(cut + 1);
        text.resize(cut);
    }
    auto naming = static_cast<velnm::testing::archive_naming>(data[1] & 3);
    bool is_long = naming == velnm::testing::archive_naming::gnu_long || naming == velnm::testing::archive_naming::bsd_long;
    std::vector<velnm::testing::archive_entry> entries;
    for (std::size_t from = 0;;) {
        std::size_t end = text.find('\x01', from);
        std::string name = (is_long ? "a_long_member_name_" : "m") + std::to_string(entries.size()) + ".obj";
        entries.push_back({name, text.substr(from, end == std::string::npos ? std::string::npos : end - from)});
        if (end == std::string::npos) break;
        from = end + 1;
    }
    std::string a = velnm::testing::build_archive(entries, naming, (data[1] & 4) != 0, (data[1] & 8) != 0 ? 'S' : '\n');
    std::size_t at = 8 + (a.size() - 8) * data[3] / 255;
    switch (data[2] % 8) {
    case 4: a.resize(at); break;
    case 5: a += static_cast<char>(data[3]); break;
    case 6: if (at < a.size()) a[at] = static_cast<char>(data[4]); break;
    default: break;
    }
    return a;
}

void report(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::size_t from = i < 80 ? 0 : i - 80;
    std::fprintf(stderr, "listings differ at byte %zu of %zu (program) and %zu (reference)\n", i, got.size(),
                 want.size());
    std::fprintf(stderr, "program:   ...%s\nreference: ...%s\n", got.substr(from, 160).c_str(),
                 want.substr(from, 160).c_str());
}

// The program's run against the reference's; a difference aborts. A thin
// archive's member is found when it is one of the files written here; an
// input whose member names anything else that exists is not run.
int compare(const std::vector<std::string>& contents, bool print_file_name, bool one_thread = false) {
    std::vector<std::string> names = file_names(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) write_file(names[i], contents[i]);
    bool elsewhere = false;
    velnm::reference::run_output want =
        velnm::reference::run(names, contents, fuzz_runs::opener_among(names, contents, elsewhere), print_file_name);
    if (elsewhere) return 0;
    velnm::reference::run_output got = program_run(contents.size(), print_file_name, one_thread, want.status != 0);
    if (got.out != want.out) {
        report(got.out, want.out);
        std::abort();
    }
    if (got.err != want.err || got.status != want.status) {
        std::fprintf(stderr, "program: status %d, '%s'\nreference: status %d, '%s'\n", got.status, got.err.c_str(),
                     want.status, want.err.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The folder, with what the runs left in it, goes when the process ends
    // (not a child's end: the program's exit ends a child at once).
    static velnm::testing::scratch_dir scratch;
    dir = scratch.path();
    capture = dir + "/out";
    errors = dir + "/err";
    int out = ::open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (out < 0) std::abort();
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::vector<std::string> contents{SETTLE};
    bool print_file_name = false;
    if (data[0] >= 240) {
        if (size < 5) return 0;
        std::string after;
        contents.push_back(fuzzed_archive(data, std::string(reinterpret_cast<const char*>(data + 5), size - 5), after));
        contents.push_back(after);
        print_file_name = (data[1] & 16) != 0;
        return compare(contents, print_file_name);
    }
    int files = data[0] % 3 + 1;
    int filler = data[0] / 3 % 10;
    const bool one_thread = data[0] / 30 % 2 != 0;
    if (filler > 5) filler = 0;  // no padding
    std::size_t header = filler != 0 ? 5 : 3;
    if (size < header) return 0;
    std::size_t body = size - header;
    std::size_t cut1 = files > 1 ? body * data[1] / 255 : body;
    std::size_t cut2 = files > 2 ? cut1 + (body - cut1) * data[2] / 255 : body;
    const char* text = reinterpret_cast<const char*>(data + header);
    std::size_t bounds[4] = {0, cut1, cut2, body};

    for (int i = 0; i < files; ++i) {
        std::size_t end = i == files - 1 ? body : bounds[i + 1];
        contents.emplace_back(text + bounds[i], end - bounds[i]);
    }
    if (filler != 0) {
        std::size_t before = data[3] % 200;
        bool cr_last = (data[4] & 1) != 0;
        std::string pad;
        while (pad.size() < BLOCK - before) pad += FILLERS[filler - 1];
        pad.resize(BLOCK - before);
        contents[1] = pad + contents[1];
        if (cr_last && contents[1].size() >= BLOCK) contents[1][BLOCK - 1] = '\r';
    }

    return compare(contents, print_file_name, one_thread);
}
