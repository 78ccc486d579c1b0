// The parallel listing against the single thread on arbitrary bytes: the
// first byte chooses the chunk size (1 to 64 bytes) and the thread count,
// the next where to cut the rest into two files and how many files (one to
// four) to cut each of them into, the third the format, filter and prefix,
// or a report, whose records the workers collect.
// When the third byte is 180 or more, the first file is made an archive
// instead, its text cut at each 0x01 byte into members, named in the way
// bits 0 and 1 of that byte choose; with bit 3 and a long naming, each
// name is longer than the room the workers keep for a line (with -A, the
// writer lists those members). Header look-alikes come from the dictionary.
// Both listings are caught in files and must be the same, byte for byte.
// A run that ends with an error, which ends the process (a damaged
// archive), is not run: the lister target compares those in a child.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "error_runs.h"
#include "support/archives.h"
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

std::vector<std::string> files;

// The listing of the files with the options, from standard output.
std::string listing(std::string listing_options, std::string threads, std::string chunk_size) {
    std::string out = dir + "/out";
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    std::vector<char*> argv = {const_cast<char*>("velnm"), listing_options.data(), threads.data(), chunk_size.data()};
    for (std::string& f : files) argv.push_back(f.data());
    argv.push_back(nullptr);
    velnm::main(static_cast<int>(argv.size() - 1), argv.data());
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
    const char* const option_sets[] = {"-p",  "-A",  "-u",         "-U",      "-P",     "-j",     "-AP",
                                       "-Au", "-AUj", "--unresolved", "--check", "--xref", "--areas"};
    std::string opts = option_sets[data[2] % 13];
    std::size_t body = size - 3;
    std::size_t cut = body * (data[1] & 63) / 63;
    // Each half in 1 to 4 files of about equal size, the parts of many small
    // files in one job.
    files.clear();
    std::vector<std::string> contents;
    auto split = [&](const std::uint8_t* part, std::size_t n, unsigned pieces) {
        for (unsigned k = 0; k < pieces; ++k) {
            std::size_t from = n * k / pieces, to = n * (k + 1) / pieces;
            files.push_back(dir + "/f" + std::to_string(files.size()));
            contents.emplace_back(reinterpret_cast<const char*>(part + from), to - from);
            write_file(files.back(), contents.back());
        }
    };
    split(data + 3, cut, 1 + ((data[1] >> 6) & 1) * 3);
    if (data[2] >= 180) {
        std::vector<velnm::testing::archive_entry> members;
        std::string& text = contents[0];
        for (std::size_t from = 0; from <= text.size();) {
            std::size_t to = text.find('\x01', from);
            if (to == std::string::npos) to = text.size();
            std::string name = "m" + std::to_string(members.size()) + ".o";
            if ((data[2] & 8) != 0 && (data[2] & 1) != 0) name += std::string(5000, 'n');
            members.push_back({name, text.substr(from, to - from)});
            from = to + 1;
        }
        text = velnm::testing::build_archive(members, static_cast<velnm::testing::archive_naming>(data[2] & 3),
                                             (data[2] & 4) != 0);
        write_file(files[0], text);
    }
    split(data + 3 + cut, body - cut, 1 + (data[1] >> 7));
    bool elsewhere = false;
    if (!velnm::reference::run(files, contents, fuzz_runs::opener_among(files, contents, elsewhere)).err.empty() ||
        elsewhere)
        return 0;
    std::string want = listing(opts, "--threads=1", "--chunk-size=1M");
    std::string got = listing(opts, "--threads=" + std::to_string(threads), "--chunk-size=" + std::to_string(chunk));
    if (got != want) std::abort();
    return 0;
}
