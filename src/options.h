// The command line's options: one table of entries that the parser, the
// help text, the test of the man page and the shells' completions all read,
// and the plain record the parser fills. Options may stand anywhere until
// "--"; short options group; a long option may be shortened to any start
// that names it alone; "-" is a file name, standard input.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace velnm {

/// How a symbol line looks.
enum class format { bsd, posix, just_symbols };
/// Which symbol lines are shown, by their type letter.
enum class filter { all, undefined_only, defined_only };
/// The order of the lines within a group (one file, one heading).
enum class sort_order { input, numeric, name, size };
/// The report that replaces the listing, if any: of these options the last
/// one given wins.
enum class report_kind { none, unresolved, check, xref, areas };

/// Everything the options set; the defaults list exactly as without options.
struct options {
    bool print_file_name = false;
    filter shown = filter::all;
    sort_order sort = sort_order::input;
    bool reverse = false;
    bool print_size = false;
    format form = format::bsd;
    report_kind report = report_kind::none;
    bool help = false;
    bool version = false;
    unsigned threads = 0;         // 0: the default
    std::uint64_t chunk_size = 0;  // 0: the default
};

/// The highest --threads value.
constexpr unsigned THREADS_MAX = 64;
/// The highest --chunk-size value, in bytes.
constexpr std::uint64_t CHUNK_SIZE_MAX = std::uint64_t{1} << 30;

/// One entry of the table. An entry with a value takes it as "--long=VALUE",
/// "--long VALUE", "-xVALUE" or "-x VALUE"; one whose value is optional
/// only as "--long=VALUE", and its letters take none. `set` stores the
/// option's effect; it gives false when `value` is not allowed.
struct option_entry {
    const char* long_name = "";   // without "--"; empty when there is none
    const char* letters = "";     // the short letters, any number of them
    const char* value_name = "";  // the value as the help shows it; empty: the option takes none
    bool optional_value = false;  // the value may be left out ("--demangle[=STYLE]")
    const char* values = "";      // every value allowed, blank between, where they are few
    bool (*set)(options& o, std::string_view value) = nullptr;
    const char* allowed = "";  // the values allowed, for the message on a bad one
    const char* help = "";
};

/// True when the entry takes a value, also one that may be left out.
inline bool takes_value(const option_entry& e) { return *e.value_name != '\0'; }
/// True when the entry must have a value: "--long VALUE" and "-x VALUE".
inline bool needs_value(const option_entry& e) { return takes_value(e) && !e.optional_value; }

/// The table, in the order the help text shows it.
extern const std::span<const option_entry> option_table;

/// The entry of `table` whose long name is `name`, or else the one entry
/// whose long name begins with `name`; null when none or several do.
const option_entry* find_long_option(std::string_view name, std::span<const option_entry> table = option_table);

/// The outcome of reading the command line.
struct parsed_args {
    enum class outcome { run, usage, bad_value } result = outcome::run;
    options opts;
    std::vector<const char*> files;  // in command-line order
    // For bad_value the whole "Error: ..." line; for usage the line that
    // names what is wrong with an option, as getopt words it ("velnm:
    // unrecognized option '--bogus'"), or empty when no file is named.
    std::string error;
};

/// Reads `argv[1]` to `argv[argc - 1]` into options and file names. An
/// unknown or ambiguous option, an option without its value, a value given
/// to an option that takes none (each with its line) or no file name at
/// all gives `usage` (unless help or the version is asked for); a value
/// that is not allowed gives `bad_value` with its message.
parsed_args parse_args(int argc, char** argv);

/// The text of --help: the usage line, then one line for every entry,
/// within 80 columns.
std::string help_text(std::string_view banner);

}  // namespace velnm
