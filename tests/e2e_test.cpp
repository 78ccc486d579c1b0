// End-to-end cases as data: every folder under cases/ is one run of the
// program, started in that folder.
//   args           the arguments, one a line (no file: no arguments)
//   expect.out     the exact standard output (no file: empty)
//   expect.err     the exact standard error (no file: empty)
//   expect.status  the exit status (no file: 0)
//   stdout.to      where standard output goes instead of being compared:
//                  a path such as /dev/full, or "closed"
//   run.bat        a batch file run by the command interpreter in place of
//                  the program (cmd /c run.bat ARGS); VELNM_DIR tells it
//                  the program's folder
// Every other file of the folder is input. VELNM_BINARY overrides the
// program to run, VELNM_RUNNER names a program to run it with (such as an
// emulator), and VELNM_CRLF=1 expects every line feed of the output as a
// carriage return and a line feed. VELNM_SKIP_MARK names a file whose
// presence in a case's folder skips the case ("posix-only" under Wine,
// "windows-only" in the native CTest run), and
// VELNM_PLATFORM=NAME makes expect.out.NAME (and the others) stand in for
// expect.out where a case has them, for what differs by system.
// In the expected outputs, @VERSION@ stands for the project's version.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p, bool* exists = nullptr) {
    std::ifstream in(p, std::ios::binary);
    if (exists != nullptr) *exists = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_args(const fs::path& p) {
    std::vector<std::string> args;
    std::string text = read_file(p);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        args.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return args;
}

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct run_result {
    std::string out, err;
    int status = -1;
};

// Standard output's destination for a case: a path, "closed", or empty for
// a file that is read back.
std::string stdout_target(const fs::path& dir) {
    std::string to = read_file(dir / "stdout.to");
    while (!to.empty() && (to.back() == '\n' || to.back() == '\r')) to.pop_back();
    return to;
}

run_result run_in(const fs::path& dir, const std::vector<std::string>& args) {
    velnm::testing::scratch_dir tmp;
    std::string target = stdout_target(dir);
    std::string out_path = target.empty() ? tmp.path() + "/out" : target;
    std::string err_path = tmp.path() + "/err";
    std::vector<std::string> words;
    std::string runner = env_or("VELNM_RUNNER", "");
    if (!runner.empty()) words.push_back(runner);
    if (fs::exists(dir / "run.bat"))
        words.insert(words.end(), {"cmd", "/c", "run.bat"});
    else
        words.push_back(env_or("VELNM_BINARY", VELNM_BINARY));
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = target == "closed" ? -1 : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || (out < 0 && target != "closed") || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(err, 2);
        if (out >= 0) dup2(out, 1);
        else close(1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run_result r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (target.empty()) r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(VELNM_CASES_DIR))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An expected output names the project's version as @VERSION@.
std::string with_version(std::string text) {
    const std::string mark = "@VERSION@";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), VELNM_VERSION_TEXT);
    return text;
}

class Case : public ::testing::TestWithParam<std::string> {};

TEST_P(Case, Runs) {
    fs::path dir = fs::path(VELNM_CASES_DIR) / GetParam();
    std::string skip_mark = env_or("VELNM_SKIP_MARK", "");
    if (!skip_mark.empty() && fs::exists(dir / skip_mark)) GTEST_SKIP() << "marked " << skip_mark;
    std::string platform = env_or("VELNM_PLATFORM", "");
    auto expectation = [&](const std::string& name) {
        fs::path own = dir / (name + "." + platform);
        return !platform.empty() && fs::exists(own) ? own : dir / name;
    };
    bool has_status = false;
    std::string status_text = read_file(expectation("expect.status"), &has_status);
    int want_status = has_status ? std::stoi(status_text) : 0;
    std::string want_out = with_version(read_file(expectation("expect.out")));
    std::string want_err = with_version(read_file(expectation("expect.err")));
    if (env_or("VELNM_CRLF", "0") == "1") {
        want_out = crlf(want_out);
        want_err = crlf(want_err);
    }
    run_result got = run_in(dir, read_args(dir / "args"));
    EXPECT_EQ(got.out, want_out);
    EXPECT_EQ(got.err, want_err);
    EXPECT_EQ(got.status, want_status);
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(E2E, Case, ::testing::ValuesIn(case_names()), test_name);

}  // namespace
