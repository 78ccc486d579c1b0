// Wildcard expansion of the words of response files (and, where no shell
// does it, of the command line): "*" any run of characters, "?" any one,
// "[...]" one of a set ("[!...]" or "[^...]" one not in it, "a-z" a range).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velnm::sys {

/// True when `text` holds "*", "?" or "[".
bool contains_wildcard(std::string_view text);

/// True when the whole of `name` matches `pattern`; letters compare without
/// regard to case when `fold_case` is set.
bool wildcard_match(std::string_view pattern, std::string_view name, bool fold_case);

/// The existing path names that `pattern` matches, in ascending byte order;
/// names that begin with "." are matched only by a part that does too, and
/// hidden files never. Empty when nothing matches.
std::vector<std::string> match_paths(const std::string& pattern);

}  // namespace velnm::sys
