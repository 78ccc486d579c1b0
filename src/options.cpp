#include "options.h"

#include <cstring>
#include <initializer_list>

#include "sys/platform.h"

namespace velnm {

namespace {

// An unsigned decimal number of at most `max`; false for anything else.
bool read_decimal(std::string_view text, std::uint64_t max, std::uint64_t& n) {
    if (text.empty()) return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (digit > max || n > (max - digit) / 10) return false;
        n = n * 10 + digit;
    }
    return true;
}

// A byte count: decimal digits, optionally followed by K, M or G (1024,
// 1024^2, 1024^3) in either case, at least 1 and at most CHUNK_SIZE_MAX.
bool read_byte_count(std::string_view text, std::uint64_t& n) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: break;
        }
        if (shift != 0) text.remove_suffix(1);
    }
    if (!read_decimal(text, CHUNK_SIZE_MAX >> shift, n)) return false;
    n <<= shift;
    return n >= 1;
}

// True when `text` is a start of `name`, one or more of its bytes, letters
// in either case.
bool begins_without_case(std::string_view name, std::string_view text) {
    if (text.empty() || text.size() > name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(name[i])) return false;
    }
    return true;
}

bool set_file_name(options& o, std::string_view) { return o.print_file_name = true; }
bool set_undefined(options& o, std::string_view) {
    o.shown = filter::undefined_only;
    return true;
}
bool set_defined(options& o, std::string_view) {
    o.shown = filter::defined_only;
    return true;
}
bool set_numeric(options& o, std::string_view) {
    o.sort = sort_order::numeric;
    return true;
}
bool set_by_name(options& o, std::string_view) {
    o.sort = sort_order::name;
    return true;
}
bool set_input_order(options& o, std::string_view) {
    o.sort = sort_order::input;
    return true;
}
bool set_by_size(options& o, std::string_view) {
    o.sort = sort_order::size;
    return true;
}
bool set_print_size(options& o, std::string_view) { return o.print_size = true; }
bool set_reverse(options& o, std::string_view) { return o.reverse = true; }
bool set_nothing(options&, std::string_view) { return true; }
bool set_bsd(options& o, std::string_view) {
    o.form = format::bsd;
    return true;
}
bool set_posix(options& o, std::string_view) {
    o.form = format::posix;
    return true;
}
bool set_just_symbols(options& o, std::string_view) {
    o.form = format::just_symbols;
    return true;
}
// Any start of a format's name, in either case; the names begin with
// different letters, so a start names one or none.
bool set_format(options& o, std::string_view name) {
    if (begins_without_case("bsd", name)) o.form = format::bsd;
    else if (begins_without_case("posix", name)) o.form = format::posix;
    else if (begins_without_case("just-symbols", name)) o.form = format::just_symbols;
    else return false;
    return true;
}
bool set_unresolved(options& o, std::string_view) {
    o.report = report_kind::unresolved;
    return true;
}
bool set_check(options& o, std::string_view) {
    o.report = report_kind::check;
    return true;
}
bool set_xref(options& o, std::string_view) {
    o.report = report_kind::xref;
    return true;
}
bool set_areas(options& o, std::string_view) {
    o.report = report_kind::areas;
    return true;
}
bool set_threads(options& o, std::string_view text) {
    std::uint64_t n;
    if (!read_decimal(text, THREADS_MAX, n) || n < 1) return false;
    o.threads = static_cast<unsigned>(n);
    return true;
}
bool set_chunk_size(options& o, std::string_view text) { return read_byte_count(text, o.chunk_size); }
bool set_help(options& o, std::string_view) { return o.help = true; }
bool set_version(options& o, std::string_view) { return o.version = true; }

}  // namespace

// Constant, so that it lies with the program's read-only data, made by no
// code at start-up.
constexpr option_entry option_entries[] = {
    {.long_name = "print-file-name", .letters = "Ao", .set = set_file_name,
     .help = "start each line with the file's name and heading"},
    {.long_name = "undefined-only", .letters = "u", .set = set_undefined, .help = "show only symbols of type U"},
    {.long_name = "defined-only", .letters = "U", .set = set_defined, .help = "show only symbols of other types"},
    {.long_name = "print-size", .letters = "S", .set = set_print_size,
     .help = "show each definition's size after its value"},
    {.long_name = "numeric-sort", .letters = "n", .set = set_numeric, .help = "sort by value, then by name"},
    {.long_name = "name-sort", .set = set_by_name, .help = "sort by name"},
    {.long_name = "size-sort", .set = set_by_size, .help = "only definitions, sorted by size, then value"},
    {.long_name = "reverse-sort", .letters = "r", .set = set_reverse, .help = "reverse the order"},
    {.long_name = "no-sort", .letters = "p", .set = set_input_order, .help = "keep the input order (the default)"},
    {.letters = "B", .set = set_bsd, .help = "the same as --format=bsd"},
    {.long_name = "portability", .letters = "P", .set = set_posix, .help = "the same as --format=posix"},
    {.long_name = "just-symbols", .letters = "j", .set = set_just_symbols, .help = "the same as --format=just-symbols"},
    {.long_name = "format",
     .letters = "f",
     .value_name = "NAME",
     .values = "bsd posix just-symbols",
     .set = set_format,
     .allowed = "use bsd, posix or just-symbols",
     .help = "the format: bsd (default), posix or just-symbols"},
    {.long_name = "unresolved", .set = set_unresolved, .help = "list the names referenced and defined in no file"},
    {.long_name = "check", .set = set_check, .help = "link: the names defined twice or never (status 1)"},
    {.long_name = "xref", .set = set_xref, .help = "link: where each name is defined and used"},
    {.long_name = "areas", .set = set_areas, .help = "link: each area's size, module by module"},
    {.long_name = "threads",
     .value_name = "N",
     .set = set_threads,
     .allowed = "use a number from 1 to 64",
     .help = "threads for large files (1 to 64)"},
    {.long_name = "chunk-size",
     .value_name = "BYTES",
     .set = set_chunk_size,
     .allowed = "use a positive byte count up to 1G",
     .help = "piece size for the threads (K, M or G may follow)"},
    {.long_name = "extern-only", .letters = "g", .set = set_nothing,
     .help = "changes nothing: every symbol is external"},
    {.long_name = "debug-syms", .letters = "a", .set = set_nothing,
     .help = "changes nothing: there are no debugging symbols"},
    {.long_name = "special-syms", .set = set_nothing, .help = "changes nothing: there are no special symbols"},
    {.long_name = "demangle", .letters = "C", .value_name = "STYLE", .optional_value = true, .set = set_nothing,
     .help = "changes nothing: there is nothing to demangle"},
    {.long_name = "no-demangle", .set = set_nothing, .help = "changes nothing: names are never demangled"},
    {.long_name = "quiet", .letters = "q", .set = set_nothing, .help = "changes nothing: there is no warning to quiet"},
    {.long_name = "help", .letters = "h", .set = set_help, .help = "show this help and exit"},
    {.long_name = "version", .letters = "V", .set = set_version, .help = "show the version and exit"},
};

const std::span<const option_entry> option_table{option_entries};

const option_entry* find_long_option(std::string_view name, std::span<const option_entry> table) {
    const option_entry* begun = nullptr;
    int begins = 0;
    for (const option_entry& e : table) {
        std::string_view full = e.long_name;
        if (full.empty()) continue;
        if (full == name) return &e;
        if (full.starts_with(name)) {
            begun = &e;
            ++begins;
        }
    }
    return begins == 1 ? begun : nullptr;
}

namespace {

const option_entry* find_short(char letter) {
    for (const option_entry& e : option_table)
        if (std::strchr(e.letters, letter) != nullptr) return &e;
    return nullptr;
}

// " '--NAME'" for each long name that begins with `name`, in byte order:
// the table is short, and each next name is the least one after the last.
std::string possibilities(std::string_view name) {
    std::string list;
    for (std::string_view last;;) {
        const char* next = nullptr;
        for (const option_entry& e : option_table) {
            std::string_view n = e.long_name;
            if (!n.empty() && n.starts_with(name) && (list.empty() || n > last) && (next == nullptr || n < next))
                next = e.long_name;
        }
        if (next == nullptr) return list;
        list += " '--";
        list += next;
        list += '\'';
        last = next;
    }
}

// The pieces one after another.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string s;
    for (std::string_view p : pieces) s += p;
    return s;
}

// Reads the command line word by word; the first problem ends the reading.
struct arg_reader {
    int argc;
    char** argv;
    int next = 1;
    parsed_args out;

    // The usage text, after a line of the pieces (getopt's words for what
    // is wrong) when there are any.
    bool usage(std::initializer_list<std::string_view> line = {}) {
        out.result = parsed_args::outcome::usage;
        if (line.size() != 0) out.error = joined({"velnm: ", joined(line), "\n"});
        return false;
    }

    bool apply(const option_entry& e, std::string_view value) {
        if (e.set(out.opts, value)) return true;
        out.result = parsed_args::outcome::bad_value;
        out.error = joined({"Error: invalid --", e.long_name, " value \"", value, "\" (", e.allowed, ").\n"});
        return false;
    }

    // The value of an option, when the word itself holds none: the next
    // word; `letter` is the option's as given, or 0 for its long name.
    bool apply_with_next_word(const option_entry& e, char letter) {
        if (next < argc) return apply(e, argv[next++]);
        if (letter == 0) return usage({"option '--", e.long_name, "' requires an argument"});
        return usage({"option requires an argument -- '", {&letter, 1}, "'"});
    }

    // `word` is the whole word, "--" included.
    bool long_option(std::string_view word) {
        std::string_view body = word.substr(2);
        std::size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        const option_entry* e = name.empty() ? nullptr : find_long_option(name);
        if (e == nullptr) {
            // One long name that begins so would have been found.
            std::string list = name.empty() ? std::string() : possibilities(name);
            if (list.empty()) return usage({"unrecognized option '", word, "'"});
            return usage({"option '", word, "' is ambiguous; possibilities:", list});
        }
        if (eq != std::string_view::npos) {
            if (!takes_value(*e)) return usage({"option '--", e->long_name, "' doesn't allow an argument"});
            return apply(*e, body.substr(eq + 1));
        }
        if (needs_value(*e)) return apply_with_next_word(*e, 0);
        return apply(*e, {});
    }

    bool short_group(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const option_entry* e = find_short(letters[i]);
            if (e == nullptr) return usage({"invalid option -- '", letters.substr(i, 1), "'"});
            if (!needs_value(*e)) {
                apply(*e, {});
                continue;
            }
            std::string_view rest = letters.substr(i + 1);
            return rest.empty() ? apply_with_next_word(*e, letters[i]) : apply(*e, rest);
        }
        return true;
    }

    // The system's own word for the help ("/?" on Windows) is an option too.
    bool word(const char* w) {
        if (sys::SYSTEM_HELP_WORD != nullptr && std::strcmp(w, sys::SYSTEM_HELP_WORD) == 0)
            return out.opts.help = true;
        // "-" alone names standard input.
        if (w[0] != '-' || w[1] == '\0') {
            out.files.push_back(w);
            return true;
        }
        if (w[1] == '-') return long_option(w);
        return short_group(w + 1);
    }

    void read() {
        while (next < argc) {
            const char* w = argv[next++];
            if (std::strcmp(w, "--") == 0) {
                while (next < argc) out.files.push_back(argv[next++]);
                break;
            }
            if (!word(w)) return;
        }
        if (out.files.empty() && !out.opts.help && !out.opts.version) usage();
    }
};

// An entry's long name with its value as the help shows it: "--format=NAME",
// "--demangle[=STYLE]", "--quiet".
std::string long_spelling(const option_entry& e) {
    std::string s = std::string("--") + e.long_name;
    if (e.optional_value) s += std::string("[=") + e.value_name + "]";
    else if (takes_value(e)) s += std::string("=") + e.value_name;
    return s;
}

// The spellings of an entry as the help shows them: "-A, -o, --print-file-name".
std::string spellings(const option_entry& e) {
    std::string s;
    for (const char* l = e.letters; *l != '\0'; ++l) {
        if (!s.empty()) s += ", ";
        s += '-';
        s += *l;
        if (takes_value(e) && e.long_name[0] == '\0') s += std::string(" ") + e.value_name;
    }
    if (e.long_name[0] != '\0') {
        if (!s.empty()) s += ", ";
        s += long_spelling(e);
    }
    return s;
}

}  // namespace

// Out of main, where the optimiser would build it for speed: it runs once.
[[gnu::noinline]] parsed_args parse_args(int argc, char** argv) {
    arg_reader r{argc, argv, 1, {}};
    r.read();
    return std::move(r.out);
}

// Each help line fits in 80 columns: the table's help texts are short (a
// test holds them to it).
std::string help_text(std::string_view banner) {
    constexpr std::size_t column = 30;
    std::string text(banner);
    text += "Usage: velnm [option]... objfile...\n\nOptions:\n";
    for (const option_entry& e : option_table) {
        std::size_t start = text.size();
        text += "  ";
        text += spellings(e);
        std::size_t used = text.size() - start;
        text.append(used < column ? column - used : 2, ' ');
        text += e.help;
        text += '\n';
    }
    text += "  --                          take every later word as a file name\n";
    text += "\nA long option may be shortened to any start no other one shares, and a value\n"
            "may follow as the next word (--threads 2). A format may be named by any\n"
            "start of its name, in either case (-f p, --format=POSIX). The file name -\n"
            "reads standard input; ./- names a file called -.\n";
    return text;
}

}  // namespace velnm
