// A plain reference of what velnm does with readable files, for tests and
// fuzzing only: the listing worked out one byte at a time, straight from the
// rules, with no tables, no word tricks and no blocks, and archives split
// into their members header by header, so that the fast program can be
// compared with it byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
/// command-line order (thin archives' members are never found).
std::string listing(const std::vector<std::string>& files);

/// Gives the bytes of the file at `path`, or nothing when it cannot be
/// opened.
using file_opener = std::function<std::optional<std::string>(const std::string& path)>;

/// How the program reads one input: the parts it reads as files (the
/// input itself, or each member of an archive) and their names in listings
/// and messages, then the message that ends the run there, if any.
struct input_reading {
    std::vector<std::string> texts;
    std::vector<std::string> names;
    std::string error;
    bool archive = false;  // the input begins with an archive's signature
};

/// How the input named `name` with these bytes is read: as text, or, when it
/// begins with an archive's signature, split into its members, a thin
/// member's bytes taken from `open`.
input_reading read_input(const std::string& name, std::string_view bytes, const file_opener& open);

/// What a run on the inputs with these names and contents writes, with
/// -A when `print_file_name` is set.
struct run_output {
    std::string out, err;
    int status;
};
run_output run(const std::vector<std::string>& names, const std::vector<std::string>& files, const file_opener& open,
               bool print_file_name = false);

/// The options of a listing with sizes (-S, --size-sort), as the plain
/// model below takes them.
struct sized_options {
    enum class form { bsd, posix, just_symbols } format = form::bsd;
    enum class filter { all, undefined_only, defined_only } shown = filter::all;
    bool print_file_name = false;  // -A
    bool print_size = false;       // -S
    bool size_sort = false;        // --size-sort
    bool reverse = false;          // -r
};

/// What a run with these options writes, worked out plainly: every symbol
/// line recorded with the area record it follows, each definition's size
/// from the values of its area's definitions, then each group (a file, or a
/// heading) ordered and printed. After an error the lines stand that the
/// program had printed: with sizes, once an area record is read, the groups
/// closed by the last one; otherwise (before it, or only references shown)
/// the groups closed by then; and the heading of the first group left, when
/// everything before it was printed as it opened.
run_output sized_run(const std::vector<std::string>& names, const std::vector<std::string>& files,
                     const file_opener& open, const sized_options& options);

/// A record as the listing reads it: a heading (the name as shown), a
/// symbol line (its name, value and type letter as listed) or an area
/// record that names its area (the name, and the number held after it).
struct record {
    enum class kind { heading, symbol, area } what;
    std::string name;
    std::uint32_t value = 0;
    char type = 0;
};

/// One part of a run, read as a file: the input itself or a member.
struct part_records {
    std::string name;  // as -A names it
    bool member;
    std::vector<record> records;
};

/// The records of a run in input order, the inputs' kinds, and the
/// message that ended it, if any.
struct run_records {
    std::vector<part_records> parts;
    bool plain_input = false;  // some input is not an archive
    std::string error;
};
run_records read_records(const std::vector<std::string>& names, const std::vector<std::string>& files,
                         const file_opener& open);

/// Whether the whole of `name` matches the wildcard `pattern` ("*", "?",
/// "[set]", "[!set]", "[^set]", ranges "a-z"; an unclosed "[" is a plain
/// character), letters without regard to case when `fold_case` is set.
bool wildcard_match(std::string_view pattern, std::string_view name, bool fold_case);

}  // namespace velnm::reference
