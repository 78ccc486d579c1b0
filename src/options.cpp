#include "options.h"

#include <cstring>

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
// 1024^2, 1024^3), at least 1 and at most CHUNK_SIZE_MAX.
bool read_byte_count(std::string_view text, std::uint64_t& n) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        default: break;
        }
        if (shift != 0) text.remove_suffix(1);
    }
    if (!read_decimal(text, CHUNK_SIZE_MAX >> shift, n)) return false;
    n <<= shift;
    return n >= 1;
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
bool set_format(options& o, std::string_view name) {
    if (name == "bsd") o.form = format::bsd;
    else if (name == "posix") o.form = format::posix;
    else if (name == "just-symbols") o.form = format::just_symbols;
    else return false;
    return true;
}
bool set_unresolved(options& o, std::string_view) { return o.unresolved = true; }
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

const std::vector<option_entry> option_table = {
    {.long_name = "print-file-name", .letters = "Ao", .set = set_file_name,
     .help = "start every line with the file's name (and the heading before it)"},
    {.long_name = "undefined-only", .letters = "u", .set = set_undefined, .help = "show only symbols of type U"},
    {.long_name = "defined-only", .letters = "U", .set = set_defined, .help = "show only symbols of other types"},
    {.long_name = "extern-only", .letters = "g", .set = set_nothing,
     .help = "changes nothing: every symbol record names an external symbol"},
    {.long_name = "numeric-sort", .letters = "n", .set = set_numeric, .help = "sort by value, then by name"},
    {.long_name = "name-sort", .set = set_by_name, .help = "sort by name"},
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
     .help = "the format: bsd (the default), posix or just-symbols"},
    {.long_name = "unresolved", .set = set_unresolved, .help = "list the names referenced but defined in none of the files"},
    {.long_name = "threads",
     .value_name = "N",
     .set = set_threads,
     .allowed = "use a number from 1 to 64",
     .help = "threads for large files (1 to 64)"},
    {.long_name = "chunk-size",
     .value_name = "BYTES",
     .set = set_chunk_size,
     .allowed = "use a positive byte count up to 1G",
     .help = "pieces of large files for the threads (K, M or G may follow)"},
    {.long_name = "help", .letters = "h", .set = set_help, .help = "show this help and exit"},
    {.long_name = "version", .letters = "V", .set = set_version, .help = "show the version and exit"},
};

const option_entry* find_long_option(std::string_view name, const std::vector<option_entry>& table) {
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

// Reads the command line word by word; the first problem ends the reading.
struct arg_reader {
    int argc;
    char** argv;
    int next = 1;
    parsed_args out;

    bool usage() {
        out.result = parsed_args::outcome::usage;
        return false;
    }

    bool apply(const option_entry& e, std::string_view value) {
        if (e.set(out.opts, value)) return true;
        out.result = parsed_args::outcome::bad_value;
        out.error = "Error: invalid --" + std::string(e.long_name) + " value \"" + std::string(value) +
                    "\" (" + e.allowed + ").\n";
        return false;
    }

    // The value of an option, when the word itself holds none: the next word.
    bool apply_with_next_word(const option_entry& e) {
        if (next >= argc) return usage();
        return apply(e, argv[next++]);
    }

    bool long_option(std::string_view word) {
        std::size_t eq = word.find('=');
        const option_entry* e = find_long_option(word.substr(0, eq));
        if (e == nullptr) return usage();
        if (eq != std::string_view::npos) {
            if (!takes_value(*e)) return usage();
            return apply(*e, word.substr(eq + 1));
        }
        if (takes_value(*e)) return apply_with_next_word(*e);
        return apply(*e, {});
    }

    bool short_group(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const option_entry* e = find_short(letters[i]);
            if (e == nullptr) return usage();
            if (!takes_value(*e)) {
                apply(*e, {});
                continue;
            }
            std::string_view rest = letters.substr(i + 1);
            return rest.empty() ? apply_with_next_word(*e) : apply(*e, rest);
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
        if (w[1] == '-') return long_option(w + 2);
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
        s += std::string("--") + e.long_name;
        if (takes_value(e)) s += std::string("=") + e.value_name;
    }
    return s;
}

}  // namespace

parsed_args parse_args(int argc, char** argv) {
    arg_reader r{argc, argv, 1, {}};
    r.read();
    return std::move(r.out);
}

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
            "may follow as the next word (--threads 2). The file name - reads standard\n"
            "input; ./- names a file called -.\n";
    return text;
}

}  // namespace velnm
