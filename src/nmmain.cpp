// The driver and the lister: main takes the command line into a chain of
// input files, and dump lists every symbol and heading record of the chain.
#include <cstdint>
#include <cstring>
#include <string>

#include "collecting.h"
#include "emit.h"
#include "link.h"
#include "link_report.h"
#include "lister.h"
#include "listing.h"
#include "one_pass_listing.h"
#include "options.h"
#include "parallel/parallel.h"
#include "sorted.h"
#include "sys/out.h"
#include "sys/platform.h"
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {

namespace {

// The project's version, "0.2"; the banner writes it "v0.2".
#define VERSION VELNM_VERSION

const char* const usetxt[] = {
    "Usage: objfile...",
    nullptr,
};

#define BANNER_LINE "Velmor Object file Lister v" VERSION "\n"
constexpr const char* BANNER = BANNER_LINE "\n";

// The banner and the usage text, after `line` (what is wrong with an
// option, or nothing), in one write.
[[noreturn]] void usage(std::string_view line = {}) {
    std::string text(line);
    text += BANNER;
    for (const char* const* dp = usetxt; *dp != nullptr; ++dp) {
        text += *dp;
        text += '\n';
    }
    sys::err_write({text});
    sys::exit_program(1);
}

// The answers to --help and --version, on standard output.
[[noreturn]] void tell(std::string_view text) {
    sys::out_write(text.data(), text.size());
    sys::exit_program(0);
}
[[noreturn]] void tell_help() { tell(help_text(BANNER)); }
// The first line as GNU tools begin it: the name and the version.
[[noreturn]] void tell_version() { tell("velnm " VERSION "\n" BANNER_LINE "Released under the MIT licence.\n"); }

// The lister's fields, kept from line to line and from file to file.
lister_state st;

// The listing without options: each heading and symbol line straight into
// the output buffer.
struct plain_listing {
    static constexpr bool wants_file_starts = false;
    void file_start(const char*) {}
    void heading(const lister_state& s) { emit_heading(heading_of(s)); }
    void symbol(const lister_state& s, char type) { emit_plain_symbol(s, type); }
    void simple_symbol(const simple_symbol& r, char type) { emit_plain_symbol(r, type); }
    void end() {}
};

// Reads every line of the chain and tells `out` of each heading and symbol
// record, and, when it asks, of the start of each file. In the listing
// without options (Walk) most lines are taken straight from the line
// read's block, after the one getline gives: getline reads only the first
// line of each block and those the walk leaves to it. The other listings
// read line by line, which keeps the program within its size: with more
// than one processor their one-pass forms go through the workers, which
// walk their lines too.
template <bool Walk, class Listing>
void dump_into(lister_state& s, Listing& out) {
    while (int got = getline()) {
        if constexpr (Listing::wants_file_starts)
            if (got == 2) out.file_start(input_name());
        if constexpr (!Walk) {
            list_record(s, out);
            continue;
        }
        sys::textfile* f = line_stream();
        const sys::held_text held = sys::theld(f);
        sys::piece_walk walk(held.text, held.n, held.raw);
        std::size_t taken = 0;
        do list_record(s, out);
        while (next_record(walk, taken, s, out, [] { return false; }));
        sys::ttake(f, taken);
    }
    out.end();
}

// Sizes need the symbols after their area record: the listings with them
// collect, as the sorts do.
bool one_pass(const options& o) {
    return o.report == report_kind::none && o.sort == sort_order::input && !o.reverse && !o.print_size;
}

// The inputs of the chain, archives or not.
unsigned long chain_length(const lfile* head) {
    unsigned long n = 0;
    for (; head != nullptr; head = head->next) ++n;
    return n;
}

listing_choice choice_of(const options& o) { return {o.form, o.shown, o.print_file_name}; }

bool plain(const options& o) {
    return one_pass(o) && o.shown == filter::all && o.form == format::bsd && !o.print_file_name;
}

// The one-pass listings run once per line of the input: the reader, the
// scanner and the printer are inlined into their loops, the plain one of the
// listing without options and the one that reads the options' choices.
[[gnu::flatten, gnu::noinline]] void dump_one_pass(const options& o) {
    if (plain(o)) {
        plain_listing out;
        dump_into<true>(st, out);
    } else {
        option_listing out{choice_of(o)};
        dump_into<false>(st, out);
    }
}

constexpr int DEFAULT_THREADS_MAX = 16;

// Unless chosen: one thread for each processor this process may run on but
// one, at most 16. The last processor is left to the threads that read and
// write in order, and to the program reading the listing: with a worker on
// every processor they wait for a worker to be put off its processor, and
// the whole run waits for them.
int threads_for(const options& o) {
    if (o.threads != 0) return static_cast<int>(o.threads);
    int n = sys::available_processors();
    if (n > 2) --n;
    return n < DEFAULT_THREADS_MAX ? n : DEFAULT_THREADS_MAX;
}

// Whether the inputs are a few small files, a handful of records: setting
// up the threads' buffers would cost more than listing them here.
bool few_small_files(const lfile* head) {
    constexpr long long FEW_BYTES = 64 * 1024;
    constexpr int FEW_FILES = 16;
    long long bytes = 0;
    int files = 0;
    for (const lfile* f = head; f != nullptr; f = f->next) {
        long long size = sys::input_size(f->name);
        if (size < 0 || ++files > FEW_FILES || (bytes += size) > FEW_BYTES) return false;
    }
    return true;
}

// Whether threads list the run: when there are threads for it, unless,
// with neither threads nor chunks asked for, its inputs are a few small
// files.
bool threads_pay(lfile* head, const options& o, int threads) {
    if (threads < 2) return false;
    return o.threads != 0 || o.chunk_size != 0 || !few_small_files(head);
}

// The chunk size of a run that collects, unless chosen: what it collects
// outlives the run, and smaller jobs keep less memory in flight beside it
// at the same pace.
constexpr std::size_t COLLECTING_CHUNK_SIZE = 256 * 1024;

// The parallel listing of the inputs, in chunks of the options' size or
// else the default of a listing or of a run that collects.
[[gnu::cold]] unsigned long list_with_threads(lfile* head, const options& o, int threads, listing_choice how, bool plain,
                                module_collector* collect = nullptr) {
    std::size_t chunk = collect != nullptr ? COLLECTING_CHUNK_SIZE : DEFAULT_CHUNK_SIZE;
    if (o.chunk_size != 0) chunk = static_cast<std::size_t>(o.chunk_size);
    parallel_run run{head, &st, how, plain, threads, chunk};
    run.collect = collect;
    return list_in_parallel(run);
}

// Reads every line into a listing that collects, through the one loop they
// share, and then lets it print.
template <class Listing>
void dump_collected(Listing& out) {
    collecting_listing through = collecting(out);
    list_collecting(st, through);
    out.end();
}

// The reports collect every module of the run, read by threads as the
// listing is, and those of the link then link them. The exit status is the
// report's.
[[gnu::cold]] int dump_reporting(lfile* head, const options& o, int threads) {
    // Under a limit of address space one thread collects: what the reports
    // keep grows with the input, and each thread's heap takes room of its own.
    bool threaded = threads_pay(head, o, threads) && sys::address_space_limit() < 0;
    module_collector out{o.report != report_kind::unresolved, threaded ? threads : 0};
    // The archives among the inputs: those the line reader opened in this
    // run, and those the threads read without it.
    const unsigned long opened_before = archives_opened();
    unsigned long archives = 0;
    if (threaded) archives = list_with_threads(head, o, threads, listing_choice{}, false, &out);
    else dump_collected(out);
    archives += archives_opened() - opened_before;
    link_inputs& in = out.finish(chain_length(head) > archives);
    if (o.report == report_kind::unresolved) {
        print_unresolved(in, o.print_file_name, threaded ? threads : 1);
        return 0;
    }
    return print_link_report(o.report, in, link_order(in), threaded ? threads : 1);
}

// Sorting, sizes and the reports hold what they collect.
int dump_collecting(lfile* head, const options& o, int threads) {
    if (o.report != report_kind::none) return dump_reporting(head, o, threads);
    sorted_listing out{o};
    dump_collected(out);
    return 0;
}

// The listing is picked once, from the options, before the first line:
// the one-pass listings go to the parallel listing when there are threads
// for it, and so do the reports' readings; sorting reads every line in this
// thread. Only the listings with options take memory as they go. Gives the
// exit status.
int dump(lfile* head, const options& o) {
    filep = head;
    cfp = nullptr;
    start_state(st);
    int threads = threads_for(o);
    if (!one_pass(o)) return dump_collecting(head, o, threads);
    if (threads_pay(head, o, threads)) list_with_threads(head, o, threads, choice_of(o), plain(o));
    else dump_one_pass(o);
    return 0;
}

}  // namespace

void cannot(const char* verb, const char* name) {
    sys::err_write({"Error: cannot ", verb, " ", name, ".\n"});
    sys::exit_program(1);
}

[[gnu::cold]] void bad_archive(const char* name) {
    sys::err_write({"Error: bad archive ", name, ".\n"});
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
    if (args.result == parsed_args::outcome::usage) usage(args.error);
    if (args.result == parsed_args::outcome::bad_value) {
        sys::err_write({args.error});
        sys::exit_program(1);
    }
    if (args.opts.help) tell_help();
    if (args.opts.version) tell_version();
    lfile* head = nullptr;
    lfile* last = nullptr;
    for (const char* name : args.files) {
        lfile* lfp = new_lfile(name);
        (head == nullptr ? head : last->next) = lfp;
        last = lfp;
    }
    return dump(head, args.opts);
}

}  // namespace velnm
