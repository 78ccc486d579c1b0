// The floor of a line reader: reads each file in blocks of 128 KiB and
// finds every line feed with memchr, doing nothing else, then prints the
// count of lines. What velnm --threads=1 does beyond this is its own work.
// With --threads=N, N threads take the files' runs of 1 MiB in turn, each
// read in blocks of 128 KiB at their offsets and searched the same way:
// the floor of a listing on N processors, which shares out the reading as
// velnm's workers do and does nothing else.
// Usage: velnm_floor [--threads=N] FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BLOCK = 128 * 1024;
constexpr long long RUN = 1 << 20;
// Placed as velnm places its blocks: 64 bytes past a page's start.
alignas(4096) char buffer[BLOCK + 4096];

unsigned long long count_lines(const char* block, std::size_t n) {
    unsigned long long lines = 0;
    const char* end = block + n;
    for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p)
        ++lines;
    return lines;
}

int one_thread(int files, char** names) {
    char* block = buffer + 64;
    unsigned long long lines = 0;
    for (int i = 0; i < files; ++i) {
        int fd = open(names[i], O_RDONLY);
        if (fd < 0) {
            std::perror(names[i]);
            return 1;
        }
        for (ssize_t n; (n = read(fd, block, BLOCK)) > 0;) lines += count_lines(block, static_cast<std::size_t>(n));
        close(fd);
    }
    std::printf("%llu\n", lines);
    return 0;
}

struct input {
    int fd;
    long long size;
};

int threaded(int threads, int files, char** names) {
    std::vector<input> inputs;
    for (int i = 0; i < files; ++i) {
        struct stat st;
        int fd = open(names[i], O_RDONLY);
        if (fd < 0 || fstat(fd, &st) != 0) {
            std::perror(names[i]);
            return 1;
        }
        inputs.push_back({fd, static_cast<long long>(st.st_size)});
    }
    // Run k of the whole list: the inputs' runs one after another; input
    // i's first run is runs_before[i].
    std::vector<long long> runs_before{0};
    for (const input& in : inputs) runs_before.push_back(runs_before.back() + (in.size + RUN - 1) / RUN);
    std::atomic<long long> next{0};
    std::atomic<unsigned long long> lines{0};
    auto work = [&] {
        std::vector<char> own(BLOCK + 4096);
        char* block = own.data() + 64;
        unsigned long long found = 0;
        for (long long k = next++; k < runs_before.back(); k = next++) {
            const auto i = static_cast<std::size_t>(
                std::upper_bound(runs_before.begin(), runs_before.end(), k) - runs_before.begin() - 1);
            long long at = (k - runs_before[i]) * RUN;
            const long long end = at + RUN < inputs[i].size ? at + RUN : inputs[i].size;
            for (; at < end; at += static_cast<long long>(BLOCK)) {
                const auto want = static_cast<std::size_t>(end - at < static_cast<long long>(BLOCK) ? end - at : BLOCK);
                ssize_t n = pread(inputs[i].fd, block, want, at);
                if (n <= 0) break;
                found += count_lines(block, static_cast<std::size_t>(n));
            }
        }
        lines += found;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::printf("%llu\n", lines.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--threads=", 10) == 0) {
        threads = std::atoi(argv[1] + 10);
        first = 2;
        if (threads < 1) {
            std::fprintf(stderr, "velnm_floor: --threads wants a count of 1 or more\n");
            return 2;
        }
    }
    return threads == 0 ? one_thread(argc - first, argv + first) : threaded(threads, argc - first, argv + first);
}
