#include "sys/wildcard.h"

#include <algorithm>

#include "sys/platform.h"

namespace velnm::sys {

namespace {

char fold(char c, bool fold_case) { return fold_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches `c` against the set that opens at pattern[i] ("["); gives the
// index after the set, or npos when the set is not closed (then "[" is a
// plain character).
std::size_t match_set(std::string_view pattern, std::size_t i, char c, bool fold_case, bool& matched) {
    std::size_t j = i + 1;
    bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
    if (negate) ++j;
    bool found = false;
    c = fold(c, fold_case);
    for (bool first = true; j < pattern.size() && (first || pattern[j] != ']'); first = false) {
        char lo = fold(pattern[j], fold_case), hi = lo;
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
            hi = fold(pattern[j + 2], fold_case);
            j += 3;
        } else {
            ++j;
        }
        if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            found = true;
    }
    if (j >= pattern.size()) return std::string_view::npos;
    matched = found != negate;
    return j + 1;
}

}  // namespace

bool contains_wildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name, bool fold_case) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;  // the last "*" and where it was tried up to
    while (n < name.size()) {
        bool step = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star = p++;
                resume = n;
                continue;
            }
            if (pc == '?') {
                step = true;
            } else if (pc == '[') {
                bool matched = false;
                std::size_t after = match_set(pattern, p, name[n], fold_case, matched);
                if (after != std::string_view::npos) {
                    step = matched;
                    next = after;
                } else {
                    step = name[n] == '[';
                }
            } else {
                step = fold(pc, fold_case) == fold(name[n], fold_case);
            }
        }
        if (step) {
            p = next;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> match_paths(const std::string& pattern) {
    // Each part of the pattern goes with the separators that follow it; a
    // part with a wildcard is matched against the names of each folder that
    // the parts before it have reached.
    // A drive or share at the start is taken as it stands.
    std::size_t i = path_root_length(pattern);
    std::vector<std::string> paths{pattern.substr(0, i)};
    bool literal_tail = i > 0;
    const std::size_t n = pattern.size();
    while (i < n) {
        std::size_t j = pattern.find_first_of(PATH_SEPARATORS, i);
        if (j == std::string::npos) j = n;
        std::size_t k = pattern.find_first_not_of(PATH_SEPARATORS, j);
        if (k == std::string::npos) k = n;
        std::string part = pattern.substr(i, j - i), seps = pattern.substr(j, k - j);
        if (!contains_wildcard(part)) {
            for (std::string& p : paths) p += part + seps;
            literal_tail = true;
        } else {
            std::vector<std::string> reached;
            for (const std::string& p : paths) {
                for (const dir_entry& e : list_directory(p.empty() ? "." : p)) {
                    if (e.name == "." || e.name == ".." || e.hidden) continue;
                    if (e.name[0] == '.' && part[0] != '.') continue;
                    if (wildcard_match(part, e.name, WILDCARDS_FOLD_CASE)) reached.push_back(p + e.name + seps);
                }
            }
            paths = std::move(reached);
            literal_tail = !seps.empty();
        }
        i = k;
    }
    if (literal_tail) std::erase_if(paths, [](const std::string& p) { return !path_exists(p.c_str()); });
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace velnm::sys
