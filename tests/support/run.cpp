/*
 * Runs a program in a forked child, waits for it and turns its exit and its output files into a
 * result. The parent picks the paths before the fork, the child opens them, and the parent reads
 * them once the child has ended. The scratch folder holding them lasts until run returns.
 */
#include "support/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/files.h"
#include "support/scratch.h"

namespace velnm::testing {

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return v != nullptr && *v != '\0' ? v : fallback;
}

// In the child: the streams set up, the folder entered and the program
// started; 126 when the set-up fails, 127 when the program cannot start.
[[noreturn]] void start(std::vector<std::string> words, const run_setup& setup, const std::string& out_path,
                        const std::string& err_path) {
    bool closed = setup.stdout_to == "closed";
    // The streams are opened before the folder changes, so relative paths in the setup start from
    // the caller's folder.
    int in = ::open(setup.stdin_from.c_str(), O_RDONLY);
    int out = closed ? -1 : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || (out < 0 && !closed) || err < 0) _exit(126);
    // From here on, a program path such as ./tool is looked up in the new folder.
    if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0) _exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (closed)
        ::close(STDOUT_FILENO);
    else
        ::dup2(out, STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

std::vector<std::string> runner_words(const std::string& program) {
    std::vector<std::string> words;
    std::string runner = env_or("VELNM_RUNNER", "");
    if (!runner.empty()) words.push_back(runner);
    words.push_back(program);
    return words;
}

std::string program_path(const std::string& built) { return env_or("VELNM_BINARY", built); }

run_result run(const std::vector<std::string>& words, const run_setup& setup) {
    scratch_dir streams;
    std::string out_path = setup.stdout_to.empty() ? streams.path() + "/out" : setup.stdout_to;
    std::string err_path = streams.path() + "/err";
    pid_t pid = ::fork();
    if (pid == 0) start(words, setup, out_path, err_path);
    run_result r;
    int wstatus = 0;
    // When fork or waitpid fails, status stays -1, which no ended program gives.
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return r;
    // A program ended by signal 9 gives 137, the same as one that exits with 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (setup.stdout_to.empty()) r.out = read_file_if_any(out_path).value_or("");
    r.err = read_file_if_any(err_path).value_or("");
    return r;
}

}  // namespace velnm::testing
