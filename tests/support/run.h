// The program run as a process of its own, the way the end-to-end and
// reference tests start it: standard input from /dev/null, both output
// streams caught in files and read back, and its exit status.
#pragma once

#include <string>
#include <vector>

namespace velnm::testing {

struct run_result {
    std::string out, err;
    int status = -1;  // the exit status, or 128 plus the signal that ended it
};

struct run_setup {
    std::string folder;     // where the program runs; empty: where the test runs
    std::string stdout_to;  // empty: caught and read back; "closed"; or a path such as /dev/full
    std::string stdin_from = "/dev/null";  // what the program reads as standard input
};

/// The words that start `program`: the runner VELNM_RUNNER names (such as an
/// emulator) when it is set, then the program.
std::vector<std::string> runner_words(const std::string& program);

/// The program's file: VELNM_BINARY when it is set, else `built`.
std::string program_path(const std::string& built);

/// Runs `words` (the program and its arguments) and waits for it to end.
run_result run(const std::vector<std::string>& words, const run_setup& setup = {});

}  // namespace velnm::testing
