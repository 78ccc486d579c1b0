#include "sys/out.h"

#include <cstdlib>
#include <cstring>

#include "sys/platform.h"

namespace velnm::sys {

namespace {

// Large enough that a pipe or file gets few, full writes.
constexpr std::size_t OUT_BLOCK = 64 * 1024;

char outbuf[OUT_BLOCK + OUT_RESERVE_MAX];
std::size_t outlen = 0;
bool write_failed = false;

// Unknown until the first write: a terminal gets each line at once.
enum class mode { unknown, lines, blocks };
mode outmode = mode::unknown;
// What the buffer holds when it is written out: a block, or with each line
// on a terminal; 0 until the mode is known, so that the first line decides.
std::size_t flush_at = 0;

bool line_buffered() {
    if (outmode == mode::unknown) {
        outmode = stdout_is_terminal() ? mode::lines : mode::blocks;
        if (outmode == mode::blocks) enlarge_stdout_pipe();
        flush_at = outmode == mode::blocks ? OUT_BLOCK : 1;
    }
    return outmode == mode::lines;
}

constexpr std::string_view write_error = "Error: cannot write standard output.\n";

[[noreturn]] void fail_write() {
    write_failed = true;
    outlen = 0;
    write_stderr({write_error});
    std::exit(1);
}

// Writes out a full block, or each line on a terminal; the first line
// decides which.
[[gnu::noinline]] void flush_if_due() {
    if (outlen >= OUT_BLOCK || line_buffered()) out_flush();
}

void after_append() {
    if (outlen >= flush_at) flush_if_due();
}

}  // namespace

char* out_reserve(std::size_t n) {
    (void)n;  // outbuf always has OUT_RESERVE_MAX spare bytes past OUT_BLOCK
    return outbuf + outlen;
}

void out_commit(char* end) {
    outlen = static_cast<std::size_t>(end - outbuf);
    after_append();
}

void out_write(const char* data, std::size_t n) {
    // A piece as large as the buffer goes out as it stands, after what the
    // buffer holds: copying it first would only cost time.
    if (n >= OUT_BLOCK) {
        line_buffered();  // the first write decides the mode and the pipe's size
        out_flush();
        if (!write_failed && !write_stdout(data, n)) fail_write();
        return;
    }
    while (n > 0) {
        std::size_t take = n < OUT_RESERVE_MAX ? n : OUT_RESERVE_MAX;
        std::memcpy(outbuf + outlen, data, take);
        outlen += take;
        data += take;
        n -= take;
        after_append();
    }
}

void out_write_parts(const out_part* parts, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += parts[i].len;
    if (total < OUT_BLOCK) {
        for (int i = 0; i < n; ++i) out_write(parts[i].data, parts[i].len);
        return;
    }
    line_buffered();
    out_flush();
    if (!write_failed && !write_stdout_parts(parts, n)) fail_write();
}

void out_flush() {
    if (outlen == 0 || write_failed) return;
    if (!write_stdout(outbuf, outlen)) fail_write();
    outlen = 0;
}

void err_write(std::initializer_list<std::string_view> parts) {
    if (outlen != 0 && !write_failed && !write_stdout(outbuf, outlen)) {
        write_failed = true;
        write_stderr({write_error});
    }
    outlen = 0;
    write_stderr(parts);
}

void exit_program(int status) {
    out_flush();
    std::exit(write_failed ? 1 : status);
}

}  // namespace velnm::sys
