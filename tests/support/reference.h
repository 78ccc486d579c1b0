// A plain reference of what velnm does with readable files, for tests and
// fuzzing only: the listing worked out one byte at a time, straight from the
// rules, with no tables, no word tricks and no blocks, so that the fast
// program can be compared with it byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velnm::reference {

/// The bytes of a file as text mode reads them: it ends at its first
/// Ctrl-Z, and each carriage return is dropped, the byte after it taken
/// unchanged.
std::string text_mode(std::string_view bytes);

/// The lines the line reader gives for the bytes of one file: pieces of at
/// most 127 bytes, each ending at its line feed, then each shown up to its
/// first zero byte and without the line feed that ends it.
std::vector<std::string> lines(std::string_view bytes);

/// The exact standard output of a run on files with these contents, in
/// command-line order.
std::string listing(const std::vector<std::string>& files);

/// Whether the whole of `name` matches the wildcard `pattern` ("*", "?",
/// "[set]", "[!set]", "[^set]", ranges "a-z"; an unclosed "[" is a plain
/// character), letters without regard to case when `fold_case` is set.
bool wildcard_match(std::string_view pattern, std::string_view name, bool fold_case);

}  // namespace velnm::reference
