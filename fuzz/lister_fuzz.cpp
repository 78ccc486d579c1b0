// Feeds arbitrary bytes through the whole lister and compares its listing,
// byte for byte, with the plain reference's: any difference is a fault, as
// is a crash. The bytes are cut into one to three files, read in text mode,
// scanned and listed exactly as the program does; the first file may be
// padded so that the fuzzed bytes straddle the edge of the 128 KiB blocks in
// which the program reads.
//
// The input: byte 0 chooses how many files (mod 3) and the padding (the
// rest of it divided by 3, mod 10: 1 to 5 one of five fillers, else none,
// so that half the inputs run quickly unpadded); bytes 1 and
// 2 say where to cut; with padding, byte 3 says how far before the block's
// edge the fuzzed bytes begin (0 to 199 bytes), and bit 0 of byte 4 makes
// the last byte before the edge a carriage return. The rest is the files'
// text.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/chain.h"
#include "support/files.h"
#include "support/reference.h"
#include "support/scratch.h"
#include "sys/out.h"
#include "velnm.h"

namespace {

using velnm::testing::free_chain;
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

// The program's listing of the files, from a run of its main in this
// process with standard output on the capture file.
std::string program_listing(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        names.push_back(dir + "/f" + std::to_string(i));
        write_file(names.back(), files[i]);
    }
    std::vector<char*> argv{const_cast<char*>("velnm")};
    for (std::string& n : names) argv.push_back(n.data());
    argv.push_back(nullptr);
    if (::ftruncate(STDOUT_FILENO, 0) != 0) std::abort();
    velnm::main(static_cast<int>(argv.size() - 1), argv.data());
    velnm::sys::out_flush();
    free_chain();
    return read_capture();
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The folder, with what the runs left in it, goes when the process ends.
    static velnm::testing::scratch_dir scratch;
    dir = scratch.path();
    capture = dir + "/out";
    int out = ::open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (out < 0) std::abort();
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    int files = data[0] % 3 + 1;
    int filler = data[0] / 3 % 10;
    if (filler > 5) filler = 0;  // no padding
    std::size_t header = filler != 0 ? 5 : 3;
    if (size < header) return 0;
    std::size_t body = size - header;
    std::size_t cut1 = files > 1 ? body * data[1] / 255 : body;
    std::size_t cut2 = files > 2 ? cut1 + (body - cut1) * data[2] / 255 : body;
    const char* text = reinterpret_cast<const char*>(data + header);
    std::size_t bounds[4] = {0, cut1, cut2, body};

    std::vector<std::string> contents{SETTLE};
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

    std::string got = program_listing(contents);
    std::string want = velnm::reference::listing(contents);
    if (got != want) {
        report(got, want);
        std::abort();
    }
    return 0;
}
