// The line reader over a file of typical object-file lines, for profiling.
#include <benchmark/benchmark.h>

#include <string>

#include "support/scratch.h"
#include "sys/textfile.h"

namespace {

// Appends whole lines in rotation until `bytes` is reached, so the text may run past it by part of
// a line but never ends inside one.
std::string sample_lines(std::size_t bytes, bool crlf) {
    const char* const lines[] = {
        "A _CODE size 2e flags 0", "S uart_putc_abcdef Def0018", "T 00 00 3E 03 D3 80 3E 15 D3 80 C9 F5 DB 80",
        "R 00 00 00 00 02 08 00 00", "S putchar Ref0000"};
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += lines[i % 5];
        text += crlf ? "\r\n" : "\n";
    }
    return text;
}

// The file is written once, before the timed loop; each iteration then opens it, reads it to the
// end and closes it. Every sample line fits the 128-byte buffer, so each tgets gives one whole
// line.
void read_all(benchmark::State& state, bool crlf) {
    velnm::testing::scratch_dir dir;
    std::string text = sample_lines(16u << 20, crlf);
    std::string path = dir.file("lines.obj", text);
    char line[128];
    for (auto _ : state) {
        velnm::sys::textfile* f = velnm::sys::topen(path.c_str(), false);
        bool newline;
        int lines = 0;
        while (velnm::sys::tgets(line, sizeof line, f, &newline) > 0) ++lines;
        velnm::sys::tclose(f);
        benchmark::DoNotOptimize(lines);
    }
    // Counts raw file bytes, so the CR LF rate includes the carriage returns that the reader
    // drops.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadLines(benchmark::State& state) { read_all(state, false); }
void BM_ReadLinesCrLf(benchmark::State& state) { read_all(state, true); }

}  // namespace

BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesCrLf)->Unit(benchmark::kMillisecond);
