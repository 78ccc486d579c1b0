// The record matcher on typical area and symbol records, for profiling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "sys/pattern.h"

namespace {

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
        benchmark::DoNotOptimize(
            velnm::sys::scan<"A %s size %x flags %x\n">(line, velnm::sys::as_name(name), &size, &flags));
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_SymbolRecord);
BENCHMARK(BM_AreaRecord);
