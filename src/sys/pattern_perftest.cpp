// The record matcher on typical area and symbol records, for profiling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sys/pattern.h"

namespace {

// Clears the whole buffer before copying, so the bytes after the terminator are zero rather than
// indeterminate; `line` may have at most 127 characters.
void set(char (&buf)[128], const char* line) {
    std::memset(buf, 0, sizeof buf);
    std::strcpy(buf, line);
}

void BM_SymbolRecord(benchmark::State& state) {
    char line[128];
    set(line, "S uart_putc_abcdef Def0018");
    char name[128];
    char def;
    std::uint32_t value;
    for (auto _ : state) {
        // Keeps the returned count in use, so that the compiler cannot drop the call as dead.
        benchmark::DoNotOptimize(velnm::sys::scan<"S %s %cef%x">(line, velnm::sys::as_name(name), &def, &value));
        benchmark::ClobberMemory();
    }
}

void BM_AreaRecord(benchmark::State& state) {
    char line[128];
    set(line, "A _CODE size 2e flags 0");
    char name[128];
    std::uint32_t size, flags;
    for (auto _ : state) {
        // The format's final "\n" needs no counterpart in the line: this record still stores all
        // three fields, with size 0x2e.
        benchmark::DoNotOptimize(
            velnm::sys::scan<"A %s size %x flags %x\n">(line, velnm::sys::as_name(name), &size, &flags));
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_SymbolRecord);
BENCHMARK(BM_AreaRecord);

namespace {
void BM_SymbolRecordsVaried(benchmark::State& state) {
    // 4096 different symbol records, as a stream has them.
    static char lines[4096][128];
    // A fixed start gives the same records on every run; the first is "S aaaaa Ref0000".
    std::uint64_t seed = 1;
    for (auto& l : lines) {
        std::memset(l, 0, sizeof l);
        char name[32];
        // Lengths run from 5 to 18, so the name and its terminator fit in 32 bytes.
        int len = 5 + static_cast<int>((seed >> 33) % 14);
        for (int i = 0; i < len; ++i) name[i] = static_cast<char>('a' + (seed >> (i + 7)) % 26);
        name[len] = 0;
        std::snprintf(l, sizeof l, "S %s %cef%04X", name, (seed >> 40) % 3 ? 'D' : 'R', static_cast<unsigned>(seed >> 48));
        // The product wraps modulo 2^64, as unsigned arithmetic does.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    }
    char name[128];
    char def;
    std::uint32_t value;
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, 4096 back to 0, and works only while the number of lines is a
        // power of two.
        benchmark::DoNotOptimize(velnm::sys::scan<"S %s %cef%x">(lines[i++ & 4095], velnm::sys::as_name(name), &def, &value));
        benchmark::ClobberMemory();
    }
}
}  // namespace
BENCHMARK(BM_SymbolRecordsVaried);
