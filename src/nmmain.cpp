// The driver and the lister: main takes the command line into a chain of
// input files, and dump lists every symbol and heading record of the chain.
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "emit.h"
#include "listing.h"
#include "options.h"
#include "sorted.h"
#include "sys/out.h"
#include "sys/pattern.h"
#include "sys/textfile.h"
#include "unresolved.h"
#include "velnm.h"

namespace velnm {

namespace {

constexpr const char* VERSION = VELNM_VERSION;

const char* const usetxt[] = {
    "Usage: objfile...",
    nullptr,
};

std::string banner_line() { return std::string("Velmor Object file Lister ") + VERSION + "\n"; }
std::string banner() { return banner_line() + "\n"; }

[[noreturn]] void usage() {
    std::string text = banner();
    for (const char* const* dp = usetxt; *dp != nullptr; ++dp) text += std::string(*dp) + "\n";
    sys::err_write({text});
    sys::exit_program(1);
}

// The answer to --help or --version, on standard output.
[[noreturn]] void tell(const std::string& text) {
    sys::out_write(text.data(), text.size());
    sys::exit_program(0);
}

// The lister's fields, kept from line to line and from file to file.
lister_state st;

// True when the zero-terminated `name` is `literal`: its bytes and its
// terminating zero compared at once.
template <std::size_t N>
bool is_name(const char* name, const char (&literal)[N]) {
    return std::memcmp(name, literal, N) == 0;
}

void find_area_letter(lister_state& s) {
    if (is_name(s.areaname, "_CODE")) s.area_letter = 'T';
    else if (is_name(s.areaname, "_DATA")) s.area_letter = 'D';
    else if (is_name(s.areaname, "_BSS")) s.area_letter = 'B';
    else s.area_letter = '?';
}

char type_letter(const lister_state& s) { return s.defchar == 'D' ? s.area_letter : 'U'; }

// The listing without options: each heading and symbol line straight into
// the output buffer.
struct plain_listing {
    static constexpr bool wants_file_starts = false;
    void file_start(const char*) {}
    void heading(const lister_state& s) { emit_heading(heading_of(s)); }
    void symbol(const lister_state& s, char type) {
        char* p = sys::out_reserve(sizeof s.symname + 8);
        sys::out_commit(print_bsd_line_fast(p, s.value, type, s.symname, s.symlen));
    }
    void end() {}
};

// The listing in one pass with a filter, a format or the file-name prefix.
// The prefix changes only at a heading or a new file: it is printed then,
// once, and copied in front of each line.
struct option_listing {
    const options& opts;
    line_origin origin;
    std::string prefix;
    bool headings_shown = !opts.print_file_name && opts.form == format::bsd;

    static constexpr bool wants_file_starts = true;
    void file_start(const char* name) {
        origin.file = name;
        origin.has_heading = false;
        make_prefix();
    }
    void heading(const lister_state& s) {
        origin.has_heading = true;
        origin.heading = heading_of(s);
        make_prefix();
        if (headings_shown) emit_heading(origin.heading);
    }
    void make_prefix() {
        if (!opts.print_file_name) return;
        prefix.resize(line_prefix_bound(origin));
        prefix.resize(static_cast<std::size_t>(print_line_prefix(prefix.data(), opts.form, origin) - prefix.data()));
    }
    void symbol(const lister_state& s, char type) {
        symbol_fields f{s.value, type, s.symname, s.symlen};
        if (!shows(opts.shown, f.type)) return;
        emit_line(prefix.size() + symbol_body_bound(f.namelen), [&](char* p) {
            if (!prefix.empty()) p = static_cast<char*>(std::memcpy(p, prefix.data(), prefix.size())) + prefix.size();
            return print_symbol_body(p, opts.form, f);
        });
    }
    void end() {}
};

// Reads every line of the chain and tells `out` of each heading and symbol
// record, and, when it asks, of the start of each file.
template <class Listing>
void dump_into(lister_state& s, Listing& out) {
    std::uint32_t flags;
    while (int got = getline()) {
        if constexpr (Listing::wants_file_starts)
            if (got == 2) out.file_start(cfp->name);
        ip = ib;
        switch (getnb()) {
        case 'A':
            sys::scan<"A %s size %x flags %x\n">(ib, sys::as_name(s.areaname), &s.value, &flags);
            find_area_letter(s);
            break;
        case 'L':
            if (getnb() == '0') {
                getid(s.headname, -1);
                out.heading(s);
            }
            break;
        case 'S':
            sys::scan<"S %s %cef%x">(ib, sys::as_name(s.symname, &s.symlen), &s.defchar, &s.value);
            out.symbol(s, type_letter(s));
            break;
        default:
            break;
        }
    }
    out.end();
}

bool one_pass(const options& o) { return !o.unresolved && o.sort == sort_order::input && !o.reverse; }

bool plain(const options& o) {
    return one_pass(o) && o.shown == filter::all && o.form == format::bsd && !o.print_file_name;
}

// The two one-pass listings run once per line of the input: each gets the
// reader, the scanner and the printer inlined into one loop of its own.
[[gnu::flatten]] void dump_plain() {
    plain_listing out;
    dump_into(st, out);
}

[[gnu::flatten]] void dump_with_options(const options& o) {
    option_listing out{o, {}, {}};
    dump_into(st, out);
}

// Sorting and the report of unresolved names hold what they collect.
void dump_collecting(const options& o) {
    try {
        if (o.unresolved) {
            unresolved_report out{o.print_file_name};
            dump_into(st, out);
        } else {
            sorted_listing out{o};
            dump_into(st, out);
        }
    } catch (const std::bad_alloc&) {
        out_of_space();
    }
}

// The listing is picked once, from the options, before the first line.
void dump(lfile* head, const options& o) {
    filep = head;
    cfp = nullptr;
    st.headname[0] = st.areaname[0] = st.symname[0] = '\0';
    find_area_letter(st);
    if (plain(o)) {
        dump_plain();
    } else if (one_pass(o)) {
        dump_with_options(o);
    } else {
        dump_collecting(o);
    }
}

}  // namespace

void cannot(const char* verb, const char* name) {
    sys::err_write({"Error: cannot ", verb, " ", name, ".\n"});
    sys::exit_program(1);
}

sys::textfile* afile(const char* fn, const char* ft, int wf) {
    std::string joined;
    const char* path = fn;
    if (ft != nullptr) {
        joined = std::string(fn) + "." + ft;
        path = joined.c_str();
    }
    sys::textfile* fp = sys::topen(path, wf != 0);
    if (fp == nullptr) cannot(wf != 0 ? "create" : "open", path);
    return fp;
}

int main(int argc, char** argv) {
    parsed_args args = parse_args(argc, argv);
    if (args.result == parsed_args::outcome::usage) usage();
    if (args.result == parsed_args::outcome::bad_value) {
        sys::err_write({args.error});
        sys::exit_program(1);
    }
    if (args.opts.help) tell(help_text(banner()));
    if (args.opts.version) tell(banner_line() + "Released under the MIT licence.\n");
    lfile* head = nullptr;
    lfile* last = nullptr;
    for (const char* name : args.files) {
        lfile* lfp = new_lfile(name);
        (head == nullptr ? head : last->next) = lfp;
        last = lfp;
    }
    dump(head, args.opts);
    return 0;
}

}  // namespace velnm
