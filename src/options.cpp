#include "options.h"

#include <cstring>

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
    {"print-file-name", "Ao", takes::nothing, "", set_file_name, "",
     "start every line with the file's name (and the heading before it)"},
    {"undefined-only", "u", takes::nothing, "", set_undefined, "", "show only symbols of type U"},
    {"defined-only", "U", takes::nothing, "", set_defined, "", "show only symbols of other types"},
    {"numeric-sort", "n", takes::nothing, "", set_numeric, "", "sort by value, then by name"},
    {"name-sort", "", takes::nothing, "", set_by_name, "", "sort by name"},
    {"reverse-sort", "r", takes::nothing, "", set_reverse, "", "reverse the order"},
    {"no-sort", "p", takes::nothing, "", set_input_order, "", "keep the input order (the default)"},
    {"", "P", takes::nothing, "", set_posix, "", "the same as --format=posix"},
    {"", "j", takes::nothing, "", set_just_symbols, "", "the same as --format=just-symbols"},
    {"format", "f", takes::next_value, "NAME", set_format, "use bsd, posix or just-symbols",
     "the format: bsd (the default), posix or just-symbols"},
    {"unresolved", "", takes::nothing, "", set_unresolved, "",
     "list the names referenced but defined in none of the files"},
    {"threads", "", takes::value, "N", set_threads, "use a number from 1 to 64",
     "threads for large files (1 to 64)"},
    {"chunk-size", "", takes::value, "BYTES", set_chunk_size, "use a positive byte count up to 1G",
     "pieces of large files for the threads (K, M or G may follow)"},
    {"help", "h", takes::nothing, "", set_help, "", "show this help and exit"},
    {"version", "V", takes::nothing, "", set_version, "", "show the version and exit"},
};

namespace {

const option_entry* find_long(std::string_view name) {
    for (const option_entry& e : option_table)
        if (*e.long_name != '\0' && name == e.long_name) return &e;
    return nullptr;
}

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

    // The value of an option that takes the next word, when the word itself
    // holds none.
    bool apply_with_next_word(const option_entry& e) {
        if (next >= argc) return usage();
        return apply(e, argv[next++]);
    }

    bool long_option(std::string_view word) {
        std::size_t eq = word.find('=');
        const option_entry* e = find_long(word.substr(0, eq));
        if (e == nullptr) return usage();
        if (eq != std::string_view::npos) {
            if (e->arg == takes::nothing) return usage();
            return apply(*e, word.substr(eq + 1));
        }
        if (e->arg == takes::value) return usage();
        if (e->arg == takes::next_value) return apply_with_next_word(*e);
        return apply(*e, {});
    }

    bool short_group(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const option_entry* e = find_short(letters[i]);
            if (e == nullptr) return usage();
            if (e->arg == takes::nothing) {
                apply(*e, {});
                continue;
            }
            std::string_view rest = letters.substr(i + 1);
            return rest.empty() ? apply_with_next_word(*e) : apply(*e, rest);
        }
        return true;
    }

    bool word(const char* w) {
        if (w[0] != '-') {
            out.files.push_back(w);
            return true;
        }
        if (w[1] == '\0') return usage();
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
        if (e.arg == takes::next_value && e.long_name[0] == '\0') s += std::string(" ") + e.value_name;
    }
    if (e.long_name[0] != '\0') {
        if (!s.empty()) s += ", ";
        s += std::string("--") + e.long_name;
        if (e.arg != takes::nothing) s += std::string("=") + e.value_name;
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
        std::string line = "  " + spellings(e);
        line += line.size() < column ? std::string(column - line.size(), ' ') : std::string("  ");
        text += line + e.help + "\n";
    }
    text += "  --                          take every later word as a file name\n";
    return text;
}

}  // namespace velnm
