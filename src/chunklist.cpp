// The chunked listing of a large file: the file is cut into chunks, a pool
// of threads lists each chunk from an unknown start state, and the chunks
// are written in order, each one's holes filled from the state that the
// chunks before it left. The output is the single thread's, byte for byte.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "emit.h"
#include "lister.h"
#include "listing.h"
#include "sys/chunks.h"
#include "sys/out.h"
#include "sys/platform.h"
#include "sys/pool.h"
#include "sys/textfile.h"
#include "sys/textmode.h"
#include "velnm.h"

namespace velnm {

namespace {

int chunk_threads = -1;  // -1: not chosen yet, the processors available
std::size_t chunk_size = DEFAULT_CHUNK_SIZE;
constexpr int DEFAULT_THREADS_MAX = 16;
// Chunks cut before any thread starts: a stream that ends within them is
// listed by the calling thread alone.
constexpr int CHUNKS_BEFORE_THREADS = 3;

// A symbol line that needs fields from before its chunk stands in the
// chunk's output as a hole: HOLE_MARK (a byte that no listing line holds),
// the KNOWS_ bits of the fields it lacks, the value in four bytes (lowest
// first), the definition character, the area letter, the length of the
// name and that of the heading; then the name, unless it is what the line
// lacks, and the heading, when the line's prefix needs it and it is known.
constexpr char HOLE_MARK = '\0';
constexpr std::size_t HOLE_HEAD = 10;
// A file whose name is longer is listed by one thread: every line of the
// listing with the name in front of it stays short enough to go into the
// room past the point where a chunk's output counts as full.
constexpr std::size_t CHUNKED_NAME_MAX = 4096;
// The longest line a record prints, hole or not.
constexpr std::size_t LONGEST_LINE = CHUNKED_NAME_MAX + 2 * NINPUT + 2 * NCPS + HOLE_HEAD;

// How the chunked listing prints: the plain listing, or one with a filter,
// a format or the file-name prefix.
struct chunk_format {
    bool plain = true;
    format form = format::bsd;
    filter shown = filter::all;
    bool print_file_name = false;
    bool headings_shown = true;
    std::string_view file;  // the file being listed
};

lister_state* into = nullptr;  // the state the chunked listing carries on
chunk_format fmt;

// Whether the file being listed has had a heading before the chunk that
// the writer is at, and which: what a line before that chunk's own first
// heading shows in its prefix.
struct {
    bool has;
    char name[NCPS];
} heading_before;

// One chunk: its text, and what its worker made of it.
struct chunk_job {
    char* buf;      // the chunk's bytes as read
    long long k;    // of a regular file read at fixed offsets: which share
    bool last;      // the file's last share
    sys::placed_chunk placed;
    char* text;     // the chunk's text, in buf
    std::size_t len;
    char* out;
    std::size_t used;       // bytes of out
    std::size_t holes_end;  // out holds no hole from here on
    std::size_t stopped;    // the worker listed the text up to here: its output was full
    lister_state end;       // the state after the last line listed
};

// A symbol line with the options, from `origin` (its file and heading).
char* put_option_line(char* p, const lister_state& s, char type, const line_origin& origin) {
    if (!shows(fmt.shown, type)) return p;
    return print_symbol_line(p, fmt.form, fmt.print_file_name ? &origin : nullptr,
                             symbol_fields{s.value, type, s.symname, s.symlen});
}

// A worker's listing: the lines into the chunk's output, and a hole for
// each symbol line that lacks a field. Plain: the listing without options.
template <bool Plain>
struct chunk_listing {
    static constexpr bool partial = true;
    char* p;
    char* hole_end;

    void heading(const lister_state& s) {
        if (Plain || fmt.headings_shown) p = print_heading_line(p, heading_of(s));
    }
    void symbol(const lister_state& s, char type) {
        unsigned lacks = s.unknown & symbol_needs(s);
        if (!Plain && fmt.print_file_name) lacks |= s.unknown & KNOWS_HEAD;
        if (lacks != 0) [[unlikely]] {
            hole(s, lacks);
            return;
        }
        if constexpr (Plain) p = print_bsd_line_fast(p, s.value, type, s.symname, s.symlen);
        else p = put_option_line(p, s, type, line_origin{fmt.file, true, heading_of(s)});
    }
    void hole(const lister_state& s, unsigned lacks) {
        bool with_name = (lacks & KNOWS_NAME) == 0;
        std::string_view heading = !Plain && fmt.print_file_name && (lacks & KNOWS_HEAD) == 0 ? heading_of(s) : "";
        *p++ = HOLE_MARK;
        *p++ = static_cast<char>(lacks);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(s.value >> (8 * i));
        *p++ = s.defchar;
        *p++ = s.area_letter;
        *p++ = static_cast<char>(with_name ? s.symlen : 0);
        *p++ = static_cast<char>(heading.size());
        if (with_name) {
            std::memcpy(p, s.symname, s.symlen);
            p += s.symlen;
        }
        std::memcpy(p, heading.data(), heading.size());
        p += heading.size();
        hole_end = p;
    }
};

// The listing on standard output, for what the writer lists itself.
struct stdout_listing {
    void heading(const lister_state& s) {
        heading_before.has = true;
        std::memcpy(heading_before.name, s.headname, NCPS);
        if (fmt.plain || fmt.headings_shown) emit_heading(heading_of(s));
    }
    void symbol(const lister_state& s, char type) {
        line(s, type, line_origin{fmt.file, heading_before.has, {heading_before.name, strnlen(heading_before.name, NCPS)}});
    }
    static void line(const lister_state& s, char type, const line_origin& origin) {
        if (fmt.plain) {
            char* p = sys::out_reserve(symbol_body_bound(sizeof s.symname) + LINE_NAME_COPY);
            sys::out_commit(print_bsd_line_fast(p, s.value, type, s.symname, s.symlen));
            return;
        }
        emit_line(symbol_line_bound(fmt.print_file_name ? &origin : nullptr, s.symlen),
                  [&](char* p) { return put_option_line(p, s, type, origin); });
    }
};

struct chunk_run {
    sys::textfile* f;
    bool at_offsets;  // a regular file, read by the workers at fixed offsets
    long long size;   // its size when it was opened
    long long next_share;
    long long listed_to;   // the offset after the text written so far
    std::atomic<bool> rest_listed;  // the writer has listed the rest of the file itself
    sys::chunk_cutter cutter;  // a stream, read in order
    std::size_t out_full;  // output bytes at which a worker stops
    chunk_job jobs[sys::POOL_MAX];
};

// Buffers are taken once, for the largest run, and kept: a later large
// file uses them again.
struct buffers {
    std::size_t chunk = 0;
    int slots = 0;
    char* carry = nullptr;
    char* text[sys::POOL_MAX] = {};
    char* out[sys::POOL_MAX] = {};
} kept;

char* take(std::size_t n) {
    void* p = std::malloc(n);
    if (p == nullptr) out_of_space();
    return static_cast<char*>(p);
}

void make_buffers(std::size_t chunk, std::size_t out_bytes, int slots) {
    if (kept.chunk != chunk) {
        for (int i = 0; i < kept.slots; ++i) {
            std::free(kept.text[i]);
            std::free(kept.out[i]);
            kept.text[i] = kept.out[i] = nullptr;
        }
        std::free(kept.carry);
        kept.carry = take(chunk + sys::CHUNK_SLACK);
        kept.slots = 0;
        kept.chunk = chunk;
    }
    for (; kept.slots < slots; ++kept.slots) {
        // Room for a chunk read at an offset, or cut from a stream.
        static_assert(sys::CHUNK_REACH + 1 >= sys::CHUNK_SLACK);
        kept.text[kept.slots] = take(chunk + sys::CHUNK_REACH + 1);
        kept.out[kept.slots] = take(out_bytes + LONGEST_LINE);
    }
}

// The next piece of the text into ib, as the line read gives it: up to and
// without its line feed, or 127 bytes; gives the bytes it took.
std::size_t next_piece(const char* text, std::size_t left) {
    using namespace sys::textfile_detail;
    bool newline;
    std::size_t n;
    if (left >= WINDOW) {
        n = copy_window_piece(ib, text, newline);
    } else {
        std::size_t room = left < WINDOW - 1 ? left : WINDOW - 1;
        const void* nl = std::memchr(text, '\n', room);
        newline = nl != nullptr;
        n = newline ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : room;
        std::memcpy(ib, text, n);
    }
    ib[n] = '\0';
    if (newline) ib[n - 1] = '\0';
    return n;
}

template <bool Plain>
void work(void* ctx, int slot) {
    auto* run = static_cast<chunk_run*>(ctx);
    chunk_job& j = run->jobs[slot];
    lister_state st{};
    st.unknown = KNOWS_ALL;
    if (run->at_offsets) {
        j.placed = sys::read_chunk_at(run->f, chunk_size, j.k, j.last, j.buf);
        if (!j.placed.whole) return;  // the writer lists the rest of the file
        j.text = j.buf + j.placed.begin;
        j.len = j.placed.end - j.placed.begin;
    }
    j.len = sys::drop_carriage_returns_in_place(j.text, j.len);
    chunk_listing<Plain> out{j.out, j.out};
    const char* const full = j.out + run->out_full;
    std::size_t pos = 0;
    while (pos < j.len && out.p < full) {
        pos += next_piece(j.text + pos, j.len - pos);
        list_record(st, out);
    }
    j.used = static_cast<std::size_t>(out.p - j.out);
    j.holes_end = static_cast<std::size_t>(out.hole_end - j.out);
    j.stopped = pos;
    j.end = st;
}

bool fill(void* ctx, int slot) {
    auto* run = static_cast<chunk_run*>(ctx);
    chunk_job& j = run->jobs[slot];
    if (!run->at_offsets) {
        j.text = j.buf;
        return sys::next_chunk(run->cutter, j.buf, &j.len);
    }
    // Once the writer lists the rest itself, no chunk is read any more.
    long long k = run->next_share;
    if (run->rest_listed.load(std::memory_order_relaxed) || (k != 0 && k * static_cast<long long>(chunk_size) >= run->size))
        return false;
    j.k = k;
    j.last = (k + 1) * static_cast<long long>(chunk_size) >= run->size;
    ++run->next_share;
    return true;
}

// Lists the file from `offset` to its end in this thread, as the line
// reader reads it.
void list_rest(sys::textfile* f, long long offset) {
    if (!sys::tseek(f, offset)) return;
    stdout_listing out;
    bool newline;
    while (int n = sys::tgets(ib, NINPUT, f, &newline)) {
        if (newline) ib[n - 1] = '\0';
        list_record(*into, out);
    }
}

// Writes the hole at `h` as the line it stands for, with the fields it
// lacks from the state before its chunk; gives the byte after the hole.
const char* fill_hole(const char* h) {
    lister_state s = *into;
    auto lacks = static_cast<unsigned char>(h[1]);
    if ((lacks & KNOWS_VALUE) == 0) {
        s.value = 0;
        for (int i = 0; i < 4; ++i) s.value |= std::uint32_t{static_cast<unsigned char>(h[2 + i])} << (8 * i);
    }
    if ((lacks & KNOWS_DEF) == 0) s.defchar = h[6];
    if ((lacks & KNOWS_AREA) == 0) s.area_letter = h[7];
    auto namelen = static_cast<unsigned char>(h[8]);
    auto headlen = static_cast<unsigned char>(h[9]);
    const char* after = h + HOLE_HEAD;
    if ((lacks & KNOWS_NAME) == 0) {
        std::memcpy(s.symname, after, namelen);
        s.symname[namelen] = '\0';
        s.symlen = namelen;
        after += namelen;
    }
    line_origin origin{fmt.file, true, {after, headlen}};
    if ((lacks & KNOWS_HEAD) != 0) origin = {fmt.file, heading_before.has, {heading_before.name, strnlen(heading_before.name, NCPS)}};
    stdout_listing::line(s, type_letter(s), origin);
    return after + headlen;
}

void finish(void* ctx, int slot) {
    auto* run = static_cast<chunk_run*>(ctx);
    chunk_job& j = run->jobs[slot];
    if (run->at_offsets) {
        if (run->rest_listed.load(std::memory_order_relaxed)) return;
        if (!j.placed.whole) {
            list_rest(run->f, run->listed_to);
            run->rest_listed.store(true, std::memory_order_relaxed);
            return;
        }
        run->listed_to = j.placed.end_offset;
    }
    const char* p = j.out;
    const char* const holes_end = j.out + j.holes_end;
    while (p < holes_end) {
        const auto* h = static_cast<const char*>(std::memchr(p, HOLE_MARK, static_cast<std::size_t>(holes_end - p)));
        sys::out_write(p, static_cast<std::size_t>(h - p));
        p = fill_hole(h);
    }
    sys::out_write(p, static_cast<std::size_t>(j.out + j.used - p));
    take_known(*into, j.end);
    if ((j.end.unknown & KNOWS_HEAD) == 0) {
        heading_before.has = true;
        std::memcpy(heading_before.name, j.end.headname, NCPS);
    }
    // A chunk whose output filled up is listed on from where its worker
    // stopped, by this thread, now that the state is known.
    stdout_listing out;
    for (std::size_t pos = j.stopped; pos < j.len;) {
        pos += next_piece(j.text + pos, j.len - pos);
        list_record(*into, out);
    }
}

// Two more chunks than workers keep every worker busy while the oldest
// chunk is written, as far as the memory they take stays within the bound;
// never fewer than the chunks read before the threads start.
int slots_for(int threads, std::size_t bytes_each) {
    constexpr std::size_t in_flight_max = 48u << 20;
    std::size_t fit = in_flight_max / bytes_each;
    std::size_t slots = static_cast<std::size_t>(threads) + 2;
    if (slots > fit) slots = fit;
    if (slots < CHUNKS_BEFORE_THREADS) slots = CHUNKS_BEFORE_THREADS;
    return slots < sys::POOL_MAX ? static_cast<int>(slots) : sys::POOL_MAX;
}

int threads_to_use() {
    if (chunk_threads < 0) {
        int n = sys::available_processors();
        chunk_threads = n < DEFAULT_THREADS_MAX ? n : DEFAULT_THREADS_MAX;
    }
    return chunk_threads;
}

}  // namespace

void list_in_chunks_into(lister_state* s, const options& o, bool plain) {
    into = s;
    fmt.plain = plain;
    fmt.form = o.form;
    fmt.shown = o.shown;
    fmt.print_file_name = o.print_file_name;
    fmt.headings_shown = !o.print_file_name && o.form == format::bsd;
}

void set_chunking(int threads, std::size_t size) {
    chunk_threads = threads;
    chunk_size = size > 0 ? size : 1;
}

bool list_whole_file(sys::textfile* f) {
    int threads = threads_to_use();
    if (threads <= 1 || into == nullptr || std::strlen(cfp->name) > CHUNKED_NAME_MAX) return false;
    // A terminal's lines are listed as they come, by this thread.
    long long size = sys::tsize(f);
    if (size == -2) return false;
    if (size >= 0 && static_cast<unsigned long long>(size) <= 2 * static_cast<unsigned long long>(chunk_size))
        return false;
    std::size_t out_full = chunk_size + chunk_size / 2;
    int slots = slots_for(threads, chunk_size + sys::CHUNK_REACH + 1 + out_full + LONGEST_LINE);
    make_buffers(chunk_size, out_full, slots);
    static chunk_run run;
    run.f = f;
    run.at_offsets = size >= 0 && sys::HAS_READ_AT;
    run.size = size;
    run.next_share = 0;
    run.listed_to = 0;
    run.rest_listed = false;
    run.cutter = sys::start_cutting(f, chunk_size, kept.carry);
    run.out_full = out_full;
    for (int i = 0; i < slots; ++i) {
        chunk_job& j = run.jobs[i];
        j.buf = j.text = kept.text[i];
        j.out = kept.out[i];
    }
    fmt.file = cfp->name;
    heading_before.has = false;
    sys::job_hooks hooks{&run, fill, fmt.plain ? work<true> : work<false>, finish};
    sys::run_in_order(hooks, threads, slots, CHUNKS_BEFORE_THREADS);
    return true;
}

}  // namespace velnm
