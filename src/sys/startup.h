// Preparing the argument list before the lister sees it: an argument
// "@FILE" stands for the words of FILE, and in those words (which no shell
// has seen) wildcards are expanded. Arguments typed on the command line are
// taken as the shell gave them, or, where no shell expands wildcards, are
// expanded here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velnm::sys {

/// One word of a command text, and whether any part of it was quoted.
struct word {
    std::string text;
    bool quoted = false;
};

/// Cuts `text` into words at white space and zero bytes. Single or double quotes keep
/// blanks inside a word and are removed; a backslash before a quote gives
/// that quote, every other backslash stays.
std::vector<word> split_words(std::string_view text);

/// True when an unquoted word holds "*", "?" or "[".
bool has_wildcard(const word& w);

/// The path names that `pattern` matches, in ascending byte order, hidden
/// files not matched; the pattern itself when nothing matches.
std::vector<std::string> expand_wildcard(const std::string& pattern);

/// The text of a response file from its bytes: a leading UTF-8 byte-order
/// mark is dropped, and UTF-16 with its mark (little- or big-endian) becomes
/// UTF-8, a character that cannot be decoded becoming U+FFFD. Any other
/// text is taken as it is.
std::string response_text(std::string bytes);

/// The words of the response file `path` with their wildcards expanded;
/// false when the file cannot be read.
bool read_response_file(const char* path, std::vector<std::string>& out);

/// The final argument list from the command's words: entry 0 as it is;
/// every later word that begins with "@" replaced by its response file's
/// words when that file can be read; an unquoted word with a wildcard by
/// the names it matches, except the system's word for the help ("/?"),
/// which stays as it is.
std::vector<std::string> prepare_args(std::vector<word> command);

}  // namespace velnm::sys
