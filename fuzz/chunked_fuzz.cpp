// The chunked listing against the single thread on arbitrary bytes: the
// first byte chooses the chunk size (1 to 64 bytes) and the thread count,
// the next where to cut the rest into two files, the third the format,
// filter and prefix. Both listings are caught
// in files and must be the same, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/chain.h"
#include "support/files.h"
#include "support/scratch.h"
#include "sys/out.h"
#include "velnm.h"

namespace {

using velnm::testing::free_chain;
using velnm::testing::read_file;
using velnm::testing::write_file;

std::string dir;

// The listing of the two files with the options, from standard output.
std::string listing(std::string listing_options, std::string threads, std::string chunk_size) {
    std::string out = dir + "/out";
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    std::string f0 = dir + "/f0", f1 = dir + "/f1";
    char* argv[] = {const_cast<char*>("velnm"), listing_options.data(), threads.data(), chunk_size.data(),
                    f0.data(), f1.data(), nullptr};
    velnm::main(6, argv);
    velnm::sys::out_flush();
    free_chain();
    return read_file(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The folder, with what the runs left in it, goes when the process ends.
    static velnm::testing::scratch_dir scratch;
    dir = scratch.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::size_t chunk = 1 + data[0] % 64;
    int threads = 2 + data[0] / 64;
    // "-p" (the input order, the default) stands for no option.
    const char* const option_sets[] = {"-p", "-A", "-u", "-U", "-P", "-j", "-AP", "-Au", "-AUj"};
    std::string opts = option_sets[data[2] % 9];
    std::size_t body = size - 3;
    std::size_t cut = body * data[1] / 255;
    write_file(dir + "/f0", data + 3, cut);
    write_file(dir + "/f1", data + 3 + cut, body - cut);
    std::string want = listing(opts, "--threads=1", "--chunk-size=1M");
    std::string got = listing(opts, "--threads=" + std::to_string(threads), "--chunk-size=" + std::to_string(chunk));
    if (got != want) std::abort();
    return 0;
}
