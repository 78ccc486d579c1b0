// Reads at an offset on Windows, checked under Wine, since only the Windows
// build has them: offsets past 4 GiB in a sparse file, the end of the file,
// and several threads reading one descriptor at once while it is also read
// in order, which a read at an offset that moved the file position (as
// ReadFile at an offset does on its own) would spoil.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/platform.h"

namespace {

using velnm::sys::raw_close;
using velnm::sys::raw_dup;
using velnm::sys::raw_open_read;
using velnm::sys::raw_read;
using velnm::sys::raw_read_at;
using velnm::sys::raw_seek;

int failed = 0;
int checked = 0;

void check(bool ok, const char* what, long long got, long long want) {
    ++checked;
    if (ok) return;
    std::printf("FAIL %s: %lld, expected %lld\n", what, got, want);
    ++failed;
}

// A read's count, and whether the bytes it gave are the file's.
void check_read(const char* what, long got, long want, bool bytes_right) {
    check(got == want, what, got, want);
    if (got == want && !bytes_right) {
        std::printf("FAIL %s: other bytes than the file's\n", what);
        ++failed;
    }
}

// The byte that the test files hold at `offset` where they hold data. It
// depends on the offset's high word too, so that a read at an offset cut
// to 32 bits gives other bytes.
char byte_at(unsigned long long offset) { return static_cast<char>((offset * 0x9E3779B97F4A7C15ull) >> 56); }

// A file whose bytes `from` to `to` hold data and the rest zeros, where
// every file system of Windows and Unix leaves a hole.
struct test_file {
    std::string path;
    unsigned long long from, to;
    char expected(unsigned long long offset) const { return offset >= from && offset < to ? byte_at(offset) : 0; }
};

// A name in the temporary folder that no other run of the test takes.
std::string temp_path(const char* name) {
    char dir[MAX_PATH + 1];
    DWORD n = ::GetTempPathA(sizeof dir, dir);
    return std::string(dir, n > 0 && n < sizeof dir ? n : 0) + name + std::to_string(::GetCurrentProcessId()) + ".bin";
}

// Creates the file, sparse where the system can make it so; false when it
// cannot be written.
bool create(const test_file& f) {
    HANDLE h = ::CreateFileA(f.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD unused;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(f.from);
    bool ok = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
    std::vector<char> block(1 << 20);
    for (unsigned long long o = f.from; ok && o < f.to; o += block.size()) {
        DWORD n = static_cast<DWORD>(f.to - o < block.size() ? f.to - o : block.size());
        for (DWORD i = 0; i < n; ++i) block[i] = byte_at(o + i);
        DWORD put = 0;
        ok = ::WriteFile(h, block.data(), n, &put, nullptr) && put == n;
    }
    return ::CloseHandle(h) && ok;
}

// Whether `n` bytes read at `offset` are the file's.
bool holds(const test_file& f, const char* buf, long n, unsigned long long offset) {
    for (long i = 0; i < n; ++i)
        if (buf[i] != f.expected(offset + static_cast<unsigned long long>(i))) return false;
    return true;
}

struct read_case {
    const char* what;
    long long offset;
    std::size_t ask;
    long want;  // the count, 0 at the end, -1 for an error
};

constexpr unsigned long long GIB4 = 1ull << 32;

// Data from 100,000 bytes below 4 GiB to 200,000 above it; the file ends there.
void reads_past_4_gib() {
    const test_file f{temp_path("velnm_read_at_far_"), GIB4 - 100000, GIB4 + 200000};
    if (!create(f)) {
        std::printf("FAIL cannot write %s\n", f.path.c_str());
        ++failed;
        return;
    }
    const auto end = static_cast<long long>(f.to);
    const read_case cases[] = {
        {"the data below 4 GiB", static_cast<long long>(f.from), 4096, 4096},
        {"across 4 GiB", static_cast<long long>(GIB4) - 50, 100, 100},
        {"past 4 GiB, not at a sector", static_cast<long long>(GIB4) + 4097, 65536, 65536},
        {"the data in one read", static_cast<long long>(f.from), 300000, 300000},
        {"the hole above 2 GiB", (1ll << 31) + 5, 8192, 8192},
        {"the hole's end into the data", static_cast<long long>(f.from) - 10, 20, 20},
        {"a read that the end cuts short", end - 10, 100, 10},
        {"at the end", end, 100, 0},
        {"past the end, above 8 GiB", end + (1ll << 33), 100, 0},
        {"a negative offset", -1, 100, -1},
    };
    long long size = 0;
    int fd = raw_open_read(f.path.c_str(), &size);
    check(fd >= 0 && size == end, "the size of the file past 4 GiB", size, end);
    if (fd >= 0) {
        std::vector<char> buf(300000);
        for (const read_case& c : cases) {
            long got = raw_read_at(fd, buf.data(), c.ask, c.offset);
            bool right = got <= 0 || holds(f, buf.data(), got, static_cast<unsigned long long>(c.offset));
            check_read(c.what, got, c.want, right);
        }
        // The reads at offsets have not moved the position of reads in order.
        long got = raw_read(fd, buf.data(), 10);
        check_read("a read in order from the start", got, 10, holds(f, buf.data(), got, 0));
        got = raw_seek(fd, end - 4) ? raw_read(fd, buf.data(), 10) : -1;
        check_read("a read in order after a seek past 4 GiB", got, 4,
                   holds(f, buf.data(), got, static_cast<unsigned long long>(end - 4)));
        raw_close(fd);
    }
    ::DeleteFileA(f.path.c_str());
}

// Eight threads read one descriptor at offsets, some past the end, while
// this thread reads it in order, pass after pass, through the descriptor
// itself and through a second one (raw_dup, which shares the system's file
// pointer): each read gives the file's own bytes and counts. The first
// pass reads the second descriptor from where the first one stands, the
// start, with no seek, after a read at an offset has moved the pointer.
void reads_at_once() {
    const test_file f{temp_path("velnm_read_at_threads_"), 0, (8ull << 20) + 12345};
    long long size = 0;
    int fd = create(f) ? raw_open_read(f.path.c_str(), &size) : -1;
    check(fd >= 0, "the file for the threads opened", fd, 0);
    if (fd < 0) return;
    constexpr int THREADS = 8;
    constexpr int READS = 200;
    std::atomic<int> wrong{0};
    std::atomic<int> running{THREADS};
    std::vector<std::thread> readers;
    for (int t = 0; t < THREADS; ++t)
        readers.emplace_back([&, t] {
            std::vector<char> buf(256 * 1024 + 3);
            unsigned long long x = 12345 + static_cast<unsigned long long>(t);
            for (int i = 0; i < READS; ++i) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                unsigned long long offset = (x >> 16) % (f.to + 4096);
                std::size_t ask = static_cast<std::size_t>((x >> 40) % buf.size());
                unsigned long long left = offset < f.to ? f.to - offset : 0;
                long want = static_cast<long>(left < ask ? left : ask);
                long got = raw_read_at(fd, buf.data(), ask, static_cast<long long>(offset));
                if (got != want || !holds(f, buf.data(), got, offset)) ++wrong;
            }
            --running;
        });
    int passes = 0;
    long wrong_in_order = 0;
    std::vector<char> buf(4096 + 17);
    if (raw_read_at(fd, buf.data(), buf.size(), static_cast<long long>(f.to / 2)) <= 0) ++wrong_in_order;
    do {
        bool second = passes % 2 == 0;
        int in_order = second ? raw_dup(fd) : fd;
        unsigned long long at = (static_cast<unsigned long long>(passes) * 1234567) % f.to;
        if (in_order < 0 || (passes > 0 && !raw_seek(in_order, static_cast<long long>(at)))) ++wrong_in_order;
        long got;
        while ((got = raw_read(in_order, buf.data(), buf.size())) > 0) {
            if (!holds(f, buf.data(), got, at)) ++wrong_in_order;
            at += static_cast<unsigned long long>(got);
        }
        if (got < 0 || at != f.to) ++wrong_in_order;
        if (second && in_order >= 0) raw_close(in_order);
        ++passes;
    } while (running.load() > 0 || passes < 4);
    for (std::thread& t : readers) t.join();
    check(wrong.load() == 0, "reads at offsets from eight threads that gave other bytes", wrong.load(), 0);
    check(wrong_in_order == 0, "passes in order among them that gave other bytes", wrong_in_order, 0);
    raw_close(fd);
    ::DeleteFileA(f.path.c_str());
}

// A pipe is not read at an offset: the read fails and leaves its bytes to
// the reads in order.
void no_read_at_on_a_pipe() {
    HANDLE in, out;
    if (!::CreatePipe(&in, &out, nullptr, 0)) {
        check(false, "a pipe made", 0, 1);
        return;
    }
    DWORD put = 0;
    ::WriteFile(out, "abc", 3, &put, nullptr);
    ::CloseHandle(out);
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(in), _O_RDONLY | _O_BINARY);
    char buf[8] = {};
    long got = raw_read_at(fd, buf, sizeof buf, 0);
    check(got == -1, "a read at an offset of a pipe", got, -1);
    got = raw_read(fd, buf, sizeof buf);
    check_read("a read in order of the pipe after it", got, 3, std::string_view(buf, 3) == "abc");
    raw_close(fd);
}

}  // namespace

int main() {
    reads_past_4_gib();
    reads_at_once();
    no_read_at_on_a_pipe();
    std::printf(failed == 0 ? "ok windows read at: %d checks\n" : "%d checks\n", checked);
    return failed == 0 ? 0 : 1;
}
