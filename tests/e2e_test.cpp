// End-to-end cases as data: every folder under cases/ but cases/inputs/ is
// one run of the program.
//   about          one line: what the case shows (a case without it fails)
//   args           the arguments, one a line (no file: no arguments)
//   uses           input files shared by several cases, kept once in
//                  cases/inputs/, one a line: NAME, or NAME as LOCALNAME
//                  where the case needs the file under a name of its own
//                  (a case that names an input cases/inputs/ lacks fails)
//   expect.out     the exact standard output (no file: empty)
//   expect.err     the exact standard error (no file: empty)
//   expect.status  the exit status (no file: 0)
//   stdin          what the program reads as standard input (no file:
//                  /dev/null)
//   stdout.to      where standard output goes instead of being compared:
//                  a path such as /dev/full, or "closed"
//   run.bat        a batch file run by the command interpreter in place of
//                  the program (cmd /c run.bat ARGS); VELNM_DIR tells it
//                  the program's folder
// Every other file of the folder is input. Each run gets a scratch folder
// of its own holding a copy of the case's folder and the inputs it uses,
// and the program runs there, so that a case sees its inputs by their plain
// names and no run leaves anything in the source tree. VELNM_BINARY
// overrides the program to run, VELNM_RUNNER names a program to run it with
// (such as an emulator), and VELNM_CRLF=1 expects every line feed of the
// output as a carriage return and a line feed. VELNM_SKIP_MARK names a file
// whose presence in a case's folder skips the case ("posix-only" under
// Wine, "windows-only" in the native CTest run), and VELNM_PLATFORM=NAME
// makes expect.out.NAME (and the others) stand in for expect.out where a
// case has them, for what differs by system.
// VELNM_CASES_DIR names another folder of cases in place of cases/.
// In the expected outputs, @VERSION@ stands for the project's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using velnm::testing::read_file_if_any;

namespace {

// The folder of shared inputs, which is not a case.
const std::string INPUTS = "inputs";

// The cases' folder; VELNM_CASES_DIR points the runner at another, for the
// check of the runner itself.
fs::path cases_dir() {
    const char* v = std::getenv("VELNM_CASES_DIR");
    return v != nullptr && *v != '\0' ? v : VELNM_CASES_DIR;
}

std::string read_or_empty(const fs::path& p) { return read_file_if_any(p.string()).value_or(""); }

// The lines of a file, without their line ends; none when it is missing.
std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::string text = read_or_empty(p);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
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

// Standard output's destination for a case: a path, "closed", or empty for
// a file that is read back.
std::string stdout_target(const fs::path& dir) {
    std::string to = read_or_empty(dir / "stdout.to");
    while (!to.empty() && (to.back() == '\n' || to.back() == '\r')) to.pop_back();
    return to;
}

// One line of a case's `uses`: the shared input and the name the case sees
// it under.
struct use {
    std::string input, local;
};

// The inputs a case uses, or the reason its `uses` is wrong.
std::string read_uses(const fs::path& dir, std::vector<use>& uses) {
    const std::string as = " as ";
    for (const std::string& line : read_lines(dir / "uses")) {
        std::size_t at = line.find(as);
        use u{line.substr(0, at), at == std::string::npos ? line : line.substr(at + as.size())};
        for (const std::string& name : {u.input, u.local})
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                return "uses: \"" + line + "\" is not NAME or NAME as LOCALNAME with plain file names";
        if (!fs::is_regular_file(cases_dir() / INPUTS / u.input))
            return "uses the input \"" + u.input + "\", which cases/" + INPUTS + "/ does not hold";
        if (fs::exists(dir / u.local))
            return "uses the input \"" + u.input + "\" as \"" + u.local + "\", a name its own folder holds already";
        uses.push_back(u);
    }
    return "";
}

// A case's about: one line, not empty; or the reason it is wrong.
std::string check_about(const fs::path& dir) {
    std::optional<std::string> about = read_file_if_any((dir / "about").string());
    if (!about) return "has no file about, the one line that says what the case shows";
    std::string text = *about;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text.find('\n') != std::string::npos) return "about must hold one line that is not empty";
    return "";
}

// The case's folder and the inputs it uses, copied into `work`.
void lay_out(const fs::path& dir, const std::vector<use>& uses, const fs::path& work) {
    fs::copy(dir, work, fs::copy_options::recursive);
    for (const use& u : uses) fs::copy_file(cases_dir() / INPUTS / u.input, work / u.local);
}

velnm::testing::run_result run_case(const fs::path& dir, const std::vector<use>& uses,
                                    const std::vector<std::string>& args) {
    velnm::testing::scratch_dir tmp;
    fs::path work = fs::path(tmp.path()) / "case";
    lay_out(dir, uses, work);
    bool batch = fs::exists(dir / "run.bat");
    std::vector<std::string> words =
        velnm::testing::runner_words(batch ? "cmd" : velnm::testing::program_path(VELNM_BINARY));
    if (batch) words.insert(words.end(), {"/c", "run.bat"});
    words.insert(words.end(), args.begin(), args.end());
    std::string in = fs::exists(work / "stdin") ? (work / "stdin").string() : "/dev/null";
    return velnm::testing::run(words, {work.string(), stdout_target(dir), in});
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(cases_dir()))
        if (e.is_directory() && e.path().filename() != INPUTS) names.push_back(e.path().filename().string());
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
    fs::path dir = cases_dir() / GetParam();
    if (std::string wrong = check_about(dir); !wrong.empty()) FAIL() << "the case " << GetParam() << " " << wrong;
    std::vector<use> uses;
    if (std::string wrong = read_uses(dir, uses); !wrong.empty()) FAIL() << "the case " << GetParam() << " " << wrong;
    std::string skip_mark = env_or("VELNM_SKIP_MARK", "");
    if (!skip_mark.empty() && fs::exists(dir / skip_mark)) GTEST_SKIP() << "marked " << skip_mark;
    std::string platform = env_or("VELNM_PLATFORM", "");
    auto expectation = [&](const std::string& name) {
        fs::path own = dir / (name + "." + platform);
        return !platform.empty() && fs::exists(own) ? own : dir / name;
    };
    std::optional<std::string> status_text = read_file_if_any(expectation("expect.status").string());
    int want_status = status_text ? std::stoi(*status_text) : 0;
    std::string want_out = with_version(read_or_empty(expectation("expect.out")));
    std::string want_err = with_version(read_or_empty(expectation("expect.err")));
    if (env_or("VELNM_CRLF", "0") == "1") {
        want_out = crlf(want_out);
        want_err = crlf(want_err);
    }
    velnm::testing::run_result got = run_case(dir, uses, read_lines(dir / "args"));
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
