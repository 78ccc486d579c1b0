// The floor of a line reader: reads each file in blocks of 128 KiB and
// finds every line feed with memchr, doing nothing else, then prints the
// count of lines. What velnm --threads=1 does beyond this is its own work.
// Usage: velnm_floor FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t BLOCK = 128 * 1024;
// Placed as velnm places its blocks: 64 bytes past a page's start.
alignas(4096) char buffer[BLOCK + 4096];

}  // namespace

int main(int argc, char** argv) {
    char* block = buffer + 64;
    unsigned long long lines = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        for (ssize_t n; (n = read(fd, block, BLOCK)) > 0;) {
            const char* end = block + n;
            for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p)
                ++lines;
        }
        close(fd);
    }
    std::printf("%llu\n", lines);
    return 0;
}
