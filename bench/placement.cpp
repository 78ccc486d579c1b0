// Where a read's destination sits within a page, against the file offset's
// position there: reads of 1 MiB from one byte before each 1 MiB offset of a
// cached file, as the parallel listing reads a share, into a buffer placed at
// each position. Usage: velnm_placement FILE
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velnm_placement FILE\n");
        return 2;
    }
    int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    off_t size = ::lseek(fd, 0, SEEK_END);
    constexpr std::size_t piece = 1 << 20, page = 4096;
    std::vector<char> raw(piece + 3 * page);
    char* base = raw.data() + (page - reinterpret_cast<std::uintptr_t>(raw.data()) % page);
    // 4095: the same position within the page as the offset read.
    const std::size_t placements[] = {0, 1, 16, 31, 32, 64, 128, 2048, 4095};
    std::printf("%-12s %12s\n", "placement", "GB/s");
    for (int round = 0; round < 2; ++round)
        for (std::size_t at : placements) {
            auto start = std::chrono::steady_clock::now();
            long long bytes = 0;
            for (int pass = 0; pass < 4; ++pass)
                for (off_t offset = piece - 1; offset + static_cast<off_t>(piece) <= size; offset += piece)
                    bytes += ::pread(fd, base + at, piece, offset);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (round == 1) std::printf("page + %-5zu %12.2f\n", at, static_cast<double>(bytes) / took.count() / 1e9);
        }
    return 0;
}
