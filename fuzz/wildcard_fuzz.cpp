// Feeds arbitrary patterns and names to the wildcard matcher and checks it
// against the plain recursive rule and against what any matcher must do: a
// pattern without wildcard characters matches only itself, and "*" over a
// folder gives every name that the listing does not hide.
//
// The input: byte 0 (bit 0) asks for letters without regard to case; the
// rest is a pattern, a line feed, and names separated by "/", of which the
// first is matched against the pattern and all are made files in a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

#include "support/reference.h"
#include "support/scratch.h"
#include "sys/wildcard.h"

namespace {

constexpr std::size_t MAX_NAMES = 8;
constexpr std::size_t MAX_NAME = 200;

std::string root;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view name) {
    std::fprintf(stderr, "%s: pattern '%.*s', name '%.*s'\n", what, static_cast<int>(pattern.size()), pattern.data(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

void check_match(std::string_view pattern, std::string_view name, bool fold_case) {
    bool fast = velnm::sys::wildcard_match(pattern, name, fold_case);
    if (fast != velnm::reference::wildcard_match(pattern, name, fold_case)) fail("matcher and plain rule differ", pattern, name);
    if (!velnm::sys::contains_wildcard(pattern)) {
        bool itself = fold_case ? same_folded(pattern, name) : pattern == name;
        if (fast != itself) fail("a pattern without wildcards matched other than itself", pattern, name);
    }
    if (velnm::sys::wildcard_match("*", name, fold_case) != true) fail("* refused a name", "*", name);
}

// Names that can be files of one folder: no "/", no zero byte, not "." or
// "..", each once.
std::vector<std::string> file_names(std::string_view list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= list.size() && names.size() < MAX_NAMES;) {
        std::size_t end = std::min(list.find('/', at), list.size());
        std::string name(list.substr(at, std::min(end - at, MAX_NAME)));
        at = end + 1;
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Makes the names files of a fresh folder and expands "*" and the pattern
// there; the folder is removed again.
void check_folder(const std::string& pattern, const std::vector<std::string>& names) {
    std::string dir = root + "/d";
    if (::mkdir(dir.c_str(), 0700) != 0) std::abort();
    std::vector<std::string> made;
    for (const std::string& n : names) {
        int fd = ::open((dir + "/" + n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) continue;  // refused by the file system: not one of the folder's names
        ::close(fd);
        made.push_back(n);
    }
    std::sort(made.begin(), made.end());

    std::vector<std::string> shown;
    for (const std::string& n : made)
        if (n[0] != '.') shown.push_back(dir + "/" + n);
    if (velnm::sys::match_paths(dir + "/*") != shown) fail("* did not give every name not hidden", "*", "");

    if (pattern.find('/') == std::string::npos && pattern.find('\0') == std::string::npos && !pattern.empty()) {
        std::vector<std::string> want;
        if (!velnm::sys::contains_wildcard(pattern)) {
            struct stat st;
            if (::stat((dir + "/" + pattern).c_str(), &st) == 0) want.push_back(dir + "/" + pattern);
        } else {
            for (const std::string& n : made)
                if ((n[0] != '.' || pattern[0] == '.') && velnm::reference::wildcard_match(pattern, n, false))
                    want.push_back(dir + "/" + n);
        }
        if (velnm::sys::match_paths(dir + "/" + pattern) != want) fail("folder expansion differs", pattern, "");
    }
    for (const std::string& n : made) ::unlink((dir + "/" + n).c_str());
    ::rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The folder goes when the process ends.
    static velnm::testing::scratch_dir scratch;
    root = scratch.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    bool fold_case = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t nl = rest.find('\n');
    std::string pattern(rest.substr(0, nl));
    std::string_view list = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string_view first = list.substr(0, std::min(list.find('/'), list.size()));

    check_match(pattern, first, fold_case);
    check_match(pattern, pattern, fold_case);
    check_folder(pattern, file_names(list));
    return 0;
}
