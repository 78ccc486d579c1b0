// Feeds arbitrary bytes through the listings that options choose: the first
// two bytes pick the options (the sizes too), the next two where to cut the
// rest into three files, which are listed as the program lists them. The listing goes to
// /dev/null; what is checked is that no listing crashes, leaks or reads
// outside its memory on any input. A run that ends with an error (a file
// that is a damaged archive) runs in a child process and must end with the
// reference's message and status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "error_runs.h"
#include "support/chain.h"
#include "support/files.h"
#include "support/scratch.h"
#include "velnm.h"

namespace {

using velnm::testing::free_chain;
using velnm::testing::write_file;

std::string dir;
std::string errors;  // the file that holds a child's standard error

// Bit i of the first byte adds option i; the format or report takes bits
// 6 to 8 (the first byte's last two and the second's first); bits 9 and 10
// add the sizes.
const char* const switches[] = {"-A", "-u", "-U", "-n", "--name-sort", "-r"};
const char* const sizes[] = {"-S", "--size-sort"};
const char* const formats[] = {"--format=bsd", "-P", "-j", "--unresolved", "--check", "--xref", "--areas"};
constexpr unsigned format_count = sizeof formats / sizeof formats[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The folder, with what the runs left in it, goes when the process ends.
    static velnm::testing::scratch_dir scratch;
    dir = scratch.path();
    errors = dir + "/err";
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    unsigned pick = data[0] | data[1] << 8;
    std::size_t body = size - 4;
    std::size_t cut1 = body * data[2] / 255;
    std::size_t cut2 = cut1 + (body - cut1) * data[3] / 255;
    const std::uint8_t* text = data + 4;
    std::size_t bounds[4] = {0, cut1, cut2, body};

    std::vector<std::string> words{"velnm"};
    for (unsigned i = 0; i < 6; ++i)
        if (pick & 1u << i) words.push_back(switches[i]);
    words.push_back(formats[(pick >> 6 & 7) % format_count]);
    for (unsigned i = 0; i < 2; ++i)
        if (pick & 1u << (9 + i)) words.push_back(sizes[i]);
    std::vector<std::string> names, contents;
    for (int i = 0; i < 3; ++i) {
        names.push_back(dir + "/f" + std::to_string(i));
        contents.emplace_back(reinterpret_cast<const char*>(text + bounds[i]), bounds[i + 1] - bounds[i]);
        write_file(names.back(), contents.back());
        words.push_back(names.back());
    }
    bool elsewhere = false;
    std::string error = velnm::reference::run(names, contents, fuzz_runs::opener_among(names, contents, elsewhere)).err;
    if (elsewhere) return 0;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (error.empty()) {
        velnm::main(static_cast<int>(words.size()), argv.data());
        free_chain();
        return 0;
    }
    fuzz_runs::child_end end = fuzz_runs::main_in_child(argv, errors);
    if (end.status != 1 || end.err != error) {
        std::fprintf(stderr, "program: status %d, '%s'\nreference: status 1, '%s'\n", end.status, end.err.c_str(),
                     error.c_str());
        std::abort();
    }
    return 0;
}
