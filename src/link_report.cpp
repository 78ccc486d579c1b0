#include "link_report.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "listing.h"
#include "parallel/pool.h"
#include "sorted.h"
#include "sys/condition.h"
#include "sys/out.h"

namespace velnm {

namespace {

// Bytes that a thread prints for the output to take later, in one block
// that grows as they come.
struct printed_bytes {
    printed_bytes() = default;
    printed_bytes(const printed_bytes&) = delete;
    printed_bytes& operator=(const printed_bytes&) = delete;
    ~printed_bytes() { std::free(bytes); }
    /// Room for `more` bytes after the `size` held.
    void reserve(std::size_t more) {
        if (more <= capacity - size) return;
        std::size_t want = std::max(2 * capacity, size + more);
        void* p = std::realloc(bytes, want);
        if (p == nullptr) out_of_space();
        bytes = static_cast<char*>(p);
        capacity = want;
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Writes lines straight into the standard output buffer, a window of
// OUT_RESERVE_MAX bytes at a time, which goes to the output when it is full
// (the output writes a block at a time) and at the end; a piece longer than
// a window goes out as it lies. Given bytes of a thread's own, it writes
// them there instead, a window at a time.
class line_buffer {
public:
    line_buffer() { open(); }
    explicit line_buffer(printed_bytes& to) : to_(&to) { open(); }
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;
    ~line_buffer() { close(); }

    [[gnu::noinline]] line_buffer& put(std::string_view s) {
        if (s.size() > static_cast<std::size_t>(end_ - at_)) return spill(s);
        at_ = copy(at_, s);
        return *this;
    }
    line_buffer& put(char c) { return put(std::string_view(&c, 1)); }
    // The value in lower-case hexadecimal, at least `digits` digits.
    line_buffer& hex(std::uint64_t value, int digits) {
        char buf[16];
        int n = 16;
        do {
            buf[--n] = listing_detail::hexpairs[2 * (value & 0xf) + 1];  // the low digit of a byte below 16
            value >>= 4;
        } while (value != 0 || n > 16 - digits);
        return put(std::string_view(buf + n, static_cast<std::size_t>(16 - n)));
    }
    [[gnu::always_inline]] void end() { put('\n'); }

private:
    // Copies `s` in pieces of fixed sizes, reading nothing outside it: a
    // copy of any size, built for size, is slow to start.
    static char* copy(char* p, std::string_view s) {
        const char* from = s.data();
        std::size_t n = s.size();
        if (n >= 16) {
            for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(p + i, from + i, 16);
            std::memcpy(p + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(p, from, 8);
            std::memcpy(p + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(p, from, 4);
            std::memcpy(p + n - 4, from + n - 4, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i) p[i] = from[i];
        }
        return p + n;
    }

    void open() {
        if (to_ != nullptr) {
            to_->reserve(sys::OUT_RESERVE_MAX);
            start_ = at_ = to_->bytes + to_->size;
        } else {
            start_ = at_ = sys::out_reserve(sys::OUT_RESERVE_MAX);
        }
        end_ = at_ + sys::OUT_RESERVE_MAX;
    }
    void close() {
        if (to_ != nullptr) to_->size += static_cast<std::size_t>(at_ - start_);
        else if (at_ != start_) sys::out_commit(at_);
    }
    [[gnu::noinline]] line_buffer& spill(std::string_view s) {
        close();
        if (s.size() > sys::OUT_RESERVE_MAX) {
            if (to_ == nullptr) {
                sys::out_write(s.data(), s.size());
            } else {
                to_->reserve(s.size());
                std::memcpy(to_->bytes + to_->size, s.data(), s.size());
                to_->size += s.size();
            }
            open();
            return *this;
        }
        open();
        return put(s);
    }

    printed_bytes* to_ = nullptr;
    char* start_;
    char* at_;
    char* end_;
};

// A name's flags in a report of the link, once the link is done with them.
enum : std::uint8_t { DEFINED_ONCE = 1, DEFINED_TWICE = 2, REFERENCED = 4, MET = 8 };
// A definition's entry in the groups of --xref: its module with this bit,
// then its value and type; a reference's: its module.
constexpr std::uint32_t DEF_ENTRY = 0x80000000;

// A module's name: its input's, and ":HEADING" after a heading record.
void put_module(line_buffer& line, const link_inputs& in, std::uint32_t m) {
    line.put({in.module_names[2 * m], in.module_field(m, link_inputs::FILE_LENGTH)});
    if (const char* heading = in.module_names[2 * m + 1])
        line.put(':').put({heading, in.module_field(m, link_inputs::HEADING_LENGTH)});
}

// A hint that `p` will be read soon; nothing where the compiler has none.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// What one walk over the records of the linked modules does with each.
enum class step { count, place };

// Whether the report prints a definition (`def`) or a reference of a name
// with the flags `flags`: --xref every one, --check the definitions of a
// name defined twice or more and the references of one never defined.
bool printed(report_kind kind, std::uint8_t flags, bool def) {
    if (kind == report_kind::xref) return true;
    return def ? (flags & DEFINED_TWICE) != 0 : flags == REFERENCED;
}

// Whether the report prints the name at `head`, once its records are
// counted.
bool printed(report_kind kind, char* head) {
    if (kind == report_kind::xref) return name_table::mark_at(head) != 0;
    return printed(kind, name_table::flags_at(head), true) || printed(kind, name_table::flags_at(head), false);
}

// One walk over the definitions, then the references, of the modules in
// `order`: the entries of each name that the report prints counted in its
// mark (for --check, each name's definitions, and its references while
// none defines it; its flags tell how many definitions and whether it is
// referenced), or each entry placed where its name's mark says, the mark
// moved on. A record's entry is its module; a definition's in --xref is
// its module with DEF_ENTRY, then its value and type.
// How far ahead of the record it reads a walk over the records asks for a name.
constexpr std::uint32_t WALK_AHEAD = 32;

// Only the records of the names `names` are walked, so that threads may
// walk the same records for names of their own.
struct id_range {
    std::uint32_t first, end;
    bool has(std::uint32_t id) const { return id - first < end - first; }
};

void walk(link_inputs& in, const std::vector<std::uint32_t>& order, report_kind kind, step what,
          std::uint32_t* entries, id_range names) {
    for (int def = 1; def >= 0; --def) {
        std::uint32_t field = def ? link_inputs::FIRST_DEF : link_inputs::FIRST_REF;
        std::uint32_t width = def ? link_inputs::DEF : 1;
        const flat_array<std::uint32_t>& records = def ? in.defs : in.refs;
        const std::size_t count = records.size() / width;
        for (std::uint32_t m : order)
            for (std::uint32_t r = in.module_field(m, field); r < in.module_field(m + 1, field); ++r) {
                // The names ahead, as the records lie (link order is mostly theirs).
                if (r + 2 * WALK_AHEAD < count && names.has(records[(r + 2 * WALK_AHEAD) * width]))
                    in.names.prefetch_place(records[(r + 2 * WALK_AHEAD) * width]);
                if (r + WALK_AHEAD < count && names.has(records[(r + WALK_AHEAD) * width]))
                    in.names.prefetch_head(records[(r + WALK_AHEAD) * width]);
                if (!names.has(records[r * width])) continue;
                char* head = in.names.head(records[r * width]);
                std::uint8_t& flags = name_table::flags_at(head);
                bool valued = kind == report_kind::xref && def;
                std::uint32_t at = name_table::mark_at(head);
                if (what == step::count && kind == report_kind::check) {
                    bool defined = (flags & DEFINED_ONCE) != 0;
                    flags |= !def ? REFERENCED : defined ? DEFINED_TWICE : DEFINED_ONCE;
                    if (!def && defined) continue;
                } else if (!printed(kind, flags, def)) {
                    continue;
                }
                name_table::set_mark_at(head, at + 1 + valued);
                if (what != step::place) continue;
                entries[at] = valued ? m | DEF_ENTRY : m;
                if (valued) entries[at + 1] = records[r * width + 1];
            }
    }
}

// The length of the name at `head`.
std::size_t length_at(const char* head) { return static_cast<unsigned char>(head[name_table::HEAD - 1]); }

// The first two bytes of the name at `head`, zeros after its end: names
// in the order of these are in the order of their bytes.
std::uint32_t first_two(const char* head) {
    const auto* name = reinterpret_cast<const unsigned char*>(head + name_table::HEAD);
    std::size_t n = length_at(head);
    return (n > 0 ? std::uint32_t{name[0]} << 8 : 0) | (n > 1 ? name[1] : 0);
}

// How many of their first `shared` bytes the names at the heads `a` and
// `b`, whose first two bytes are the same, have in common.
std::size_t in_common(const char* a, const char* b, std::size_t shared) {
    std::size_t n = std::min(shared, length_at(a));
    std::size_t i = std::min<std::size_t>(n, 2);
    while (i < n && a[name_table::HEAD + i] == b[name_table::HEAD + i]) ++i;
    return i;
}

// How many names ahead of the one printed what they print is asked for.
constexpr std::size_t AHEAD = 16;

// A hint that module `m`'s name will be printed soon.
void prefetch_module(const link_inputs& in, std::uint32_t m) {
    prefetch(&in.modules[link_inputs::MODULE * m]);
    prefetch(&in.module_names[2 * m]);
}

// Names that share their first two bytes make a run; the runs in the order
// of those bytes, each sorted, give the names in the order of their bytes,
// and the sort's entries are needed for one run at a time.
constexpr std::uint32_t RUNS = 1u << 16;

// How many names of a sorted run one job of the printing takes.
constexpr std::uint32_t NAMES_PER_JOB = 2048;

// How many runs are sorted ahead of the one whose names are handed out.
constexpr int RUNS_AHEAD = 8;

// A run of more names than this is parted, with threads, by the two bytes
// after those its names share (a part of many names again by the next
// two), and each part sorted by the job that prints it: sorted whole by
// one job, it would hold up every job after it in the stream (names that
// share their first two bytes are common: every C++ name begins with "_Z").
constexpr std::uint32_t PARTED_RUN_MIN = 4 * NAMES_PER_JOB;

// A parted run's entries are made by jobs of this many names each; the job
// that makes the last of them parts the run.
constexpr std::uint32_t NAMES_PER_SLICE = 16384;

// Where a piece of a run's names ends, and whether it is sorted already or
// is to be sorted by the job that prints it (at most NAMES_PER_JOB names).
struct run_piece {
    std::uint32_t end;
    bool sorted;
};

// The digit `d` (0 to 3) of an entry's key: its bytes 2d and 2d + 1.
std::uint32_t key_digit(const sorted_entry& e, int d) {
    std::uint32_t half = d < 2 ? e.key_high : e.key_low;
    return d % 2 == 0 ? half >> 16 : half & 0xffff;
}

// Pieces of a parted run being made: where the open one begins.
struct piece_maker {
    std::vector<run_piece>& pieces;
    std::uint32_t begin = 0;
};

// A run readied by a job of the printing: its names in the order of their
// bytes, or parted in that order into pieces each sorted or to sort; each
// entry holds where the name's group starts.
struct sorted_run {
    std::uint32_t run = 0;
    std::uint32_t count = 0;
    sorted_entry* names = nullptr;  // count of them, the filler's to free
    bool parted = false;            // to part, when it has many names
    std::uint32_t slices = 1;       // the jobs that make its entries
    std::uint32_t slices_handed = 0;  // the filler's
    std::atomic<std::uint32_t> slices_left{0};
    std::vector<run_piece> pieces;  // in order, to count
    bool done = false;              // under by_name's sort lock
};

// One job of the printing: a slice of a run to ready, or names of a run
// (sorted, or to sort from byte `depth` on) and the lines a thread printed
// of them.
struct print_job {
    sorted_run* sort = nullptr;
    std::uint32_t slice = 0;
    sorted_entry names[NAMES_PER_JOB];
    std::uint32_t count = 0;
    bool to_sort = false;
    std::uint32_t depth = 0;
    printed_bytes out;
};

// What --check or --xref prints of the names of the linked modules, by
// name: the records of each name that `walk` places (its definitions, then
// its references, each in link order) make its group, and the groups lie
// run by run, each run's in the order of the names' indexes. So a name's
// group ends where its mark says once they are placed, and starts where
// the group of the name before it in its run ends.
//
// With threads, the grouping is done in parts of the names, each by any
// thread. The printing is one stream of jobs: the pool's filler hands out
// the readying of each run (its sort, or for a run of many names its
// parting into pieces), up to RUNS_AHEAD runs ahead, and then, once a run
// is ready, its names in jobs of at most NAMES_PER_JOB, each of a piece
// sorted already or a piece to sort; the workers ready runs, or sort and
// print each job's lines into bytes of its own, and the calling thread
// writes them out in order. Only the filler hands out a sorted run's
// names, after the lock says it is sorted; what the jobs read of the
// names, their groups and the modules no thread writes while they print.
class by_name {
public:
    /// Groups with up to `threads` threads (fewer than 2: in this thread).
    by_name(link_inputs& in, const std::vector<std::uint32_t>& order, report_kind kind, int threads);
    /// Prints what the report prints of each name, in the order of their
    /// bytes, with as many threads; gives how many names it printed.
    std::uint32_t print();
    /// A hint that the entry `k` will be printed soon: its module's record,
    /// or with `names` the bytes of the module's names.
    void prefetch_entry(std::uint32_t k, bool names) const;

private:
    // The grouping, by parts of the names, each part's on any thread.
    struct part_runs {
        std::uint32_t* heads;   // by run: the part's names, then where they go
        std::uint32_t* groups;  // by run: the part's entries, then where they go
        std::uint32_t* first;   // by run: the part's first head in it
        std::uint32_t* shared;  // by run: the bytes the part's names share
    };
    part_runs runs_of(int part) const;
    id_range names_of(int part) const;
    void count(int part);
    void count_runs(int part);
    void join_parts();
    void place_groups(int part);
    void place_heads(int part);
    // Calls visit(where its head lies, the head, the part's runs) for each
    // name of the part that the report prints.
    template <class Visit>
    void each_printed(int part, Visit visit);
    // Runs `work` on every part, with the threads.
    void in_parts(void (*work)(by_name& self, int part));

    static by_name& of(void* ctx) { return *static_cast<by_name*>(ctx); }
    // The pool's hooks: the next job into a slot, its lines printed, then written out.
    bool fill(print_job& job);
    // The printed names of the runs before run `run`.
    std::uint32_t names_before(std::uint32_t run) const { return run == 0 ? 0 : heads_end_[run - 1]; }
    bool runs_left();
    void sort_run(sorted_run& sorted, std::uint32_t slice) const;
    void part_run(sorted_run& sorted) const;
    void part_entries(sorted_entry* names, std::uint32_t first, std::uint32_t end, int d, std::uint32_t depth,
                      piece_maker& made) const;
    // The names sorted[0..count) and their groups.
    void print_names(const sorted_entry* sorted, std::uint32_t count, line_buffer& line) const;
    // The lines of the name `name` with the flags `flags`, whose group is
    // the entries first .. end.
    void print_check(line_buffer& line, std::string_view name, std::uint8_t flags, std::uint32_t first,
                     std::uint32_t end) const;
    void print_xref(line_buffer& line, std::string_view name, std::uint32_t first, std::uint32_t end) const;
    void put_modules(line_buffer& line, std::uint32_t first, std::uint32_t end) const;

    std::unique_ptr<std::uint32_t[]> entries_;  // the groups one after another
    link_inputs& in_;
    name_arena& arena_;
    std::unique_ptr<std::uint32_t[]> heads_;  // the printed names' heads, run by run
    const std::vector<std::uint32_t>& order_;
    const report_kind kind_;
    const int threads_;
    // The names' parts: as many as threads for many names, else one.
    int parts_ = 1;
    std::unique_ptr<std::uint32_t[]> part_runs_;
    // By run: where its heads and its groups end, and how many bytes its
    // names share at their start.
    std::unique_ptr<std::uint32_t[]> runs_;
    std::uint32_t* heads_end_;
    std::uint32_t* groups_end_;
    std::uint32_t* shared_;
    // The filler's: the runs handed out to sort (a ring), how many of the
    // first one's names jobs took, and the next run to hand out.
    sorted_run ahead_[RUNS_AHEAD];
    int ahead_first_ = 0;
    int ahead_count_ = 0;
    std::uint32_t handed_ = 0;
    std::size_t piece_ = 0;  // the first run's piece that its next name is in
    std::uint32_t next_run_ = 0;
    mutable std::mutex sort_lock_;
    mutable sys::condition sorted_;
    std::unique_ptr<print_job[]> jobs_;
    int slots_ = 1;
};

// Names enough to be worth parts of their own.
constexpr std::uint32_t NAMES_PER_PART = 1u << 16;

by_name::by_name(link_inputs& in, const std::vector<std::uint32_t>& order, report_kind kind, int threads)
    : in_(in), arena_(in.names.arena()), order_(order), kind_(kind), threads_(threads),
      runs_(std::make_unique<std::uint32_t[]>(3 * RUNS)), heads_end_(runs_.get()), groups_end_(heads_end_ + RUNS),
      shared_(groups_end_ + RUNS) {
    // What the report no longer needs goes before each large allocation.
    in.areas.release();
    if (threads > 1) parts_ = static_cast<int>(std::min<std::size_t>(threads, in.names.size() / NAMES_PER_PART + 1));
    part_runs_ = std::make_unique<std::uint32_t[]>(4 * RUNS * static_cast<std::size_t>(parts_));
    // Each part's names counted in their marks, then counted run by run; the
    // runs of all parts joined; each part's groups placed, its records
    // walked into them, and its names placed: a run's names and their
    // groups lie in the order of the names' indexes, part after part.
    in_parts([](by_name& self, int part) { self.count(part); });
    in_parts([](by_name& self, int part) { self.count_runs(part); });
    join_parts();
    in_parts([](by_name& self, int part) { self.place_groups(part); });
    entries_ = std::make_unique_for_overwrite<std::uint32_t[]>(groups_end_[RUNS - 1]);
    in_parts([](by_name& self, int part) {
        walk(self.in_, self.order_, self.kind_, step::place, self.entries_.get(), self.names_of(part));
    });
    in.defs.release();
    in.refs.release();
    heads_ = std::make_unique_for_overwrite<std::uint32_t[]>(heads_end_[RUNS - 1]);
    in_parts([](by_name& self, int part) { self.place_heads(part); });
    part_runs_.reset();
    in.names.release_indexes();
}

by_name::part_runs by_name::runs_of(int part) const {
    std::uint32_t* at = &part_runs_[4 * RUNS * static_cast<std::size_t>(part)];
    return {at, at + RUNS, at + 2 * RUNS, at + 3 * RUNS};
}

id_range by_name::names_of(int part) const {
    auto n = static_cast<std::uint64_t>(in_.names.size());
    return {static_cast<std::uint32_t>(n * part / parts_), static_cast<std::uint32_t>(n * (part + 1) / parts_)};
}

// The part's names' entries counted in their marks (and their flags set).
void by_name::count(int part) {
    id_range ids = names_of(part);
    for (std::uint32_t id = ids.first; id < ids.end; ++id) {
        name_table::set_mark_at(in_.names.head(id), 0);
        in_.names.flags(id) = 0;
    }
    walk(in_, order_, kind_, step::count, nullptr, ids);
}

template <class Visit>
void by_name::each_printed(int part, Visit visit) {
    part_runs runs = runs_of(part);
    id_range ids = names_of(part);
    for (std::uint32_t id = ids.first; id < ids.end; ++id) {
        char* h = in_.names.head(id);
        if (printed(kind_, h)) visit(in_.names.name_offset(id) - static_cast<std::uint32_t>(name_table::HEAD), h, runs);
    }
}

// The part's printed names and their entries, run by run, and what its
// names of each run share.
void by_name::count_runs(int part) {
    each_printed(part, [this](std::uint32_t head, char* h, part_runs runs) {
        std::uint32_t run = first_two(h);
        if (runs.heads[run]++ == 0) {
            runs.first[run] = head;
            runs.shared[run] = static_cast<std::uint32_t>(length_at(h));
        }
        runs.shared[run] = static_cast<std::uint32_t>(in_common(h, arena_.at(runs.first[run]), runs.shared[run]));
        runs.groups[run] += name_table::mark_at(h);
    });
}

// Where each part's names and groups of each run go, where the runs end,
// and the bytes each run's names share.
void by_name::join_parts() {
    std::uint32_t heads = 0, groups = 0;
    for (std::uint32_t run = 0; run < RUNS; ++run) {
        const char* first = nullptr;
        for (int part = 0; part < parts_; ++part) {
            part_runs runs = runs_of(part);
            std::uint32_t n = runs.heads[run];
            if (n == 0) continue;
            const char* h = arena_.at(runs.first[run]);
            shared_[run] = first == nullptr ? runs.shared[run]
                                            : static_cast<std::uint32_t>(in_common(h, first, std::min(shared_[run], runs.shared[run])));
            if (first == nullptr) first = h;
            runs.heads[run] = heads;
            heads += n;
            std::uint32_t entries = runs.groups[run];
            runs.groups[run] = groups;
            groups += entries;
        }
        heads_end_[run] = heads;
        groups_end_[run] = groups;
    }
}

// Each printed name's mark: where its group starts (the walk that places
// its records moves it on to where the group ends).
void by_name::place_groups(int part) {
    each_printed(part, [](std::uint32_t, char* h, part_runs runs) {
        std::uint32_t n = name_table::mark_at(h);
        std::uint32_t& at = runs.groups[first_two(h)];
        name_table::set_mark_at(h, at);
        at += n;
    });
}

void by_name::place_heads(int part) {
    each_printed(part, [this](std::uint32_t head, char* h, part_runs runs) { heads_[runs.heads[first_two(h)]++] = head; });
}


void by_name::in_parts(void (*work)(by_name& self, int part)) {
    parallel::run_parts(parts_, threads_, [&](int part) { work(*this, part); });
}

void by_name::prefetch_entry(std::uint32_t k, bool names) const {
    std::uint32_t m = entries_[k] & ~DEF_ENTRY;
    if (!names) return prefetch_module(in_, m);
    prefetch(in_.module_names[2 * m]);
    if (const char* heading = in_.module_names[2 * m + 1]) prefetch(heading);
}

std::uint32_t by_name::print() {
    const int threads = threads_;
    if (threads < 2) {
        // One run sorted at a time, printed straight to the output.
        line_buffer line;
        while (runs_left()) {
            sorted_run& run = ahead_[0];
            run.run = next_run_++;
            run.count = heads_end_[run.run] - names_before(run.run);
            std::unique_ptr<sorted_entry[]> names = std::make_unique_for_overwrite<sorted_entry[]>(run.count);
            run.names = names.get();
            run.parted = false;
            run.slices = 1;
            sort_run(run, 0);
            print_names(run.names, run.count, line);
        }
        return heads_end_[RUNS - 1];
    }
    slots_ = std::min(2 * threads, parallel::POOL_MAX);
    jobs_ = std::make_unique<print_job[]>(static_cast<std::size_t>(slots_));
    parallel::job_hooks hooks{
        this,
        [](void* ctx, int slot) { return of(ctx).fill(of(ctx).jobs_[slot]); },
        [](void*) { return false; },
        [](void*, int) { return true; },
        [](void* ctx, int slot) {
            print_job& job = of(ctx).jobs_[slot];
            if (job.sort != nullptr) of(ctx).sort_run(*job.sort, job.slice);
            else {
                if (job.to_sort) order_by_name(job.names, job.names + job.count, of(ctx).arena_, job.depth);
                line_buffer line(job.out);
                of(ctx).print_names(job.names, job.count, line);
            }
        },
        [](void* ctx, int slot) {
            printed_bytes& out = of(ctx).jobs_[slot].out;
            sys::out_write(out.bytes, out.size);
            out.size = 0;
        },
        [](void* ctx) { return of(ctx).slots_; }};
    parallel::run_in_order(hooks, threads, slots_, 0);
    return heads_end_[RUNS - 1];
}

bool by_name::fill(print_job& job) {
    job.sort = nullptr;
    for (;;) {
        // The slices of the run readied last, all handed out before the
        // next run is taken up.
        if (ahead_count_ > 0) {
            sorted_run& last = ahead_[(ahead_first_ + ahead_count_ - 1) % RUNS_AHEAD];
            if (last.slices_handed < last.slices) {
                job.sort = &last;
                job.slice = last.slices_handed++;
                return true;
            }
        }
        if (ahead_count_ < RUNS_AHEAD && runs_left()) {
            sorted_run& next = ahead_[(ahead_first_ + ahead_count_++) % RUNS_AHEAD];
            next.run = next_run_++;
            next.count = heads_end_[next.run] - names_before(next.run);
            next.names = static_cast<sorted_entry*>(std::malloc(sizeof(sorted_entry) * next.count));
            if (next.names == nullptr) out_of_space();
            next.parted = next.count >= PARTED_RUN_MIN;
            next.slices = next.parted ? (next.count + NAMES_PER_SLICE - 1) / NAMES_PER_SLICE : 1;
            next.slices_handed = 0;
            next.slices_left.store(next.slices, std::memory_order_relaxed);
            next.done = false;
            continue;
        }
        if (ahead_count_ == 0) return false;
        sorted_run& first = ahead_[ahead_first_];
        {
            std::unique_lock<std::mutex> hold(sort_lock_);
            sorted_.wait(hold, [&first] { return first.done; });
        }
        if (handed_ < first.count) {
            // The names of the piece the next name is in: a sorted piece's
            // in jobs of NAMES_PER_JOB, one to sort in one job.
            while (first.pieces[piece_].end <= handed_) ++piece_;
            const run_piece& piece = first.pieces[piece_];
            job.count = std::min(NAMES_PER_JOB, piece.end - handed_);
            job.to_sort = !piece.sorted;
            job.depth = shared_[first.run];
            std::copy_n(&first.names[handed_], job.count, job.names);
            handed_ += job.count;
            return true;
        }
        std::free(first.names);
        first.pieces = {};
        ahead_first_ = (ahead_first_ + 1) % RUNS_AHEAD;
        --ahead_count_;
        handed_ = 0;
        piece_ = 0;
    }
}

// Whether a run with names is left to hand out; next_run_ is the first.
bool by_name::runs_left() {
    while (next_run_ < RUNS && heads_end_[next_run_] == names_before(next_run_)) ++next_run_;
    return next_run_ < RUNS;
}

// The names of a run in the order of their bytes; each name's entry holds
// where its group starts.
void by_name::sort_run(sorted_run& sorted, std::uint32_t slice) const {
    const std::uint32_t run = sorted.run;
    const std::uint32_t first = names_before(run);
    const std::uint32_t begin = first + slice * NAMES_PER_SLICE;
    const std::uint32_t end = sorted.slices == 1 ? heads_end_[run] : std::min(begin + NAMES_PER_SLICE, heads_end_[run]);
    // A name's group starts where the group of the name before it ends.
    std::uint32_t start = begin == first ? (run == 0 ? 0 : groups_end_[run - 1]) : name_table::mark_at(arena_.at(heads_[begin - 1]));
    for (std::uint32_t k = begin; k < end; ++k) {
        if (k + AHEAD < end) prefetch(arena_.at(heads_[k + AHEAD]));
        const char* h = arena_.at(heads_[k]);
        sorted.names[k - first] = make_entry(heads_[k] + static_cast<std::uint32_t>(name_table::HEAD), start, 0,
                                             h + name_table::HEAD, length_at(h), shared_[run]);
        start = name_table::mark_at(h);
    }
    if (sorted.parted) {
        // The last slice made parts the run; it sees what the others made.
        if (sorted.slices_left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        part_run(sorted);
    } else {
        order_by_name(sorted.names, sorted.names + sorted.count, arena_, shared_[run]);
        sorted.pieces.assign(1, run_piece{sorted.count, true});
    }
    {
        std::lock_guard<std::mutex> hold(sort_lock_);
        sorted.done = true;
    }
    sorted_.notify_all();
}

// Parts the entries first .. end of a run, keyed from the bytes its names
// share and alike in their key's digits before `d`, by digit `d` (in
// place, part by part), which orders the parts as their names; whole
// parts go into pieces of as many as a job sorts and prints
// (NAMES_PER_JOB), a part of more is parted by the next digit, or, alike
// in its whole key, sorted here and made a piece of its own.
// (One copy for every digit: the copies the optimiser made took 4 KB.)
[[gnu::noinline, gnu::noclone]] void by_name::part_entries(sorted_entry* names, std::uint32_t first,
                                                           std::uint32_t end, int d, std::uint32_t depth,
                                                           piece_maker& made) const {
    // The parts from the first the entries use to the last, counted.
    std::uint32_t low = UINT32_MAX, high = 0;
    for (std::uint32_t i = first; i < end; ++i) {
        low = std::min(low, key_digit(names[i], d));
        high = std::max(high, key_digit(names[i], d));
    }
    const std::uint32_t parts = high - low + 1;
    auto part_of = [low, d](const sorted_entry& e) { return key_digit(e, d) - low; };
    std::unique_ptr<std::uint32_t[]> ends = std::make_unique<std::uint32_t[]>(parts);
    std::unique_ptr<std::uint32_t[]> next = std::make_unique_for_overwrite<std::uint32_t[]>(parts);
    for (std::uint32_t i = first; i < end; ++i) ++ends[part_of(names[i])];
    std::uint32_t at = first;
    for (std::uint32_t p = 0; p < parts; ++p) {
        next[p] = at;
        at += ends[p];
        ends[p] = at;
    }
    // Each entry swapped into the next free place of its part, until the
    // place holds one of its own part.
    for (std::uint32_t p = 0; p < parts; ++p) {
        while (next[p] < ends[p]) {
            sorted_entry& e = names[next[p]];
            std::uint32_t q = part_of(e);
            if (q == p) ++next[p];
            else std::swap(e, names[next[q]++]);
        }
    }
    next.reset();
    for (std::uint32_t p = 0; p < parts; ++p) {
        const std::uint32_t start = p == 0 ? first : ends[p - 1];
        if (ends[p] == start) continue;
        if (ends[p] - start > NAMES_PER_JOB) {
            if (start > made.begin) made.pieces.push_back({start, false});
            made.begin = start;
            if (d < 3) {
                part_entries(names, start, ends[p], d + 1, depth, made);
            } else {
                order_by_name(names + start, names + ends[p], arena_, depth);
                made.pieces.push_back({ends[p], true});
                made.begin = ends[p];
            }
        } else if (ends[p] - made.begin > NAMES_PER_JOB) {
            made.pieces.push_back({start, false});
            made.begin = start;
        }
    }
}

void by_name::part_run(sorted_run& sorted) const {
    sorted.pieces.clear();
    piece_maker made{sorted.pieces};
    part_entries(sorted.names, 0, sorted.count, 0, shared_[sorted.run], made);
    if (sorted.count > made.begin) sorted.pieces.push_back({sorted.count, false});
}

void by_name::print_names(const sorted_entry* sorted, std::uint32_t count, line_buffer& line) const {
    // The names, their groups and the modules the groups name lie
    // anywhere: each is asked for a few names before it is printed, and
    // what a group's first entry reads in steps as it comes nearer.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i + AHEAD < count) {
            prefetch(arena_.at(sorted[i + AHEAD].offset - static_cast<std::uint32_t>(name_table::HEAD)));
            prefetch(&entries_[sorted[i + AHEAD].value]);
        }
        if (i + AHEAD / 2 < count) prefetch_entry(sorted[i + AHEAD / 2].value, false);
        if (i + AHEAD / 4 < count) prefetch_entry(sorted[i + AHEAD / 4].value, true);
        char* h = arena_.at(sorted[i].offset - static_cast<std::uint32_t>(name_table::HEAD));
        std::string_view name(h + name_table::HEAD, length_at(h));
        if (kind_ == report_kind::check) print_check(line, name, name_table::flags_at(h), sorted[i].value, name_table::mark_at(h));
        else print_xref(line, name, sorted[i].value, name_table::mark_at(h));
    }
}

// "M1, M2, ..." for the modules of the entries first .. end.
void by_name::put_modules(line_buffer& line, std::uint32_t first, std::uint32_t end) const {
    for (std::uint32_t k = first; k < end; ++k) {
        if (k + AHEAD < end) prefetch_module(in_, entries_[k + AHEAD]);
        if (k != first) line.put(", ");
        put_module(line, in_, entries_[k]);
    }
}

void by_name::print_check(line_buffer& line, std::string_view name, std::uint8_t flags, std::uint32_t first,
                          std::uint32_t end) const {
    bool twice = (flags & DEFINED_TWICE) != 0;
    line.put(twice ? "multiply defined: " : "undefined: ").put(name);
    line.put(twice ? " (in " : " (referenced in ");
    put_modules(line, first, end);
    line.put(')').end();
}

void by_name::print_xref(line_buffer& line, std::string_view name, std::uint32_t first, std::uint32_t end) const {
    line.put('\n').put(name).put(':').end();
    for (std::uint32_t k = first; k < end; ++k) {
        std::uint32_t m = entries_[k];
        if (m & DEF_ENTRY) {
            std::uint32_t value = entries_[++k];
            line.hex(value & 0xffff, 4).put(' ').put(static_cast<char>(value >> 16)).put(' ');
            m &= ~DEF_ENTRY;
        } else {
            line.put("     U ");
        }
        put_module(line, in_, m);
        line.end();
    }
}

// A report's lines of items first .. end, printed on any thread.
using print_items = void (*)(void* ctx, std::uint32_t first, std::uint32_t end, line_buffer& line);

// Prints the lines of items 0 .. count-1 (names, records) in jobs of
// `per_job` items with up to `threads` threads, each job's lines into
// bytes of its own, written out in order (fewer than 2 threads: all of
// them at once, straight to the output, in this thread): print(ctx,
// first, end, line) prints those of items first .. end, and reads only
// what no thread writes while they print.
void print_in_order(std::uint32_t count, std::uint32_t per_job, int threads, void* ctx, print_items print) {
    if (threads < 2) {
        line_buffer line;
        print(ctx, 0, count, line);
        return;
    }
    struct job {
        std::uint32_t first = 0, end = 0;
        printed_bytes out;
    };
    struct run {
        void* ctx;
        print_items print;
        std::uint32_t count, per_job, next;
        int slots;
        std::unique_ptr<job[]> jobs;
        static run& of(void* r) { return *static_cast<run*>(r); }
    } r{ctx, print, count, per_job, 0, std::min(2 * threads, parallel::POOL_MAX), nullptr};
    r.jobs = std::make_unique<job[]>(static_cast<std::size_t>(r.slots));
    parallel::job_hooks hooks{
        &r,
        [](void* ctx, int slot) {
            run& r = run::of(ctx);
            if (r.next == r.count) return false;
            r.jobs[slot].first = r.next;
            r.next = r.jobs[slot].end = r.count - r.next > r.per_job ? r.next + r.per_job : r.count;
            return true;
        },
        [](void*) { return true; },
        [](void*, int) { return true; },
        [](void* ctx, int slot) {
            run& r = run::of(ctx);
            line_buffer line(r.jobs[slot].out);
            r.print(r.ctx, r.jobs[slot].first, r.jobs[slot].end, line);
        },
        [](void* ctx, int slot) {
            printed_bytes& out = run::of(ctx).jobs[slot].out;
            sys::out_write(out.bytes, out.size);
            out.size = 0;
        },
        [](void* ctx) { return run::of(ctx).slots; }};
    parallel::run_in_order(hooks, threads, r.slots, 0);
}

// print_in_order with the lines `print(first, end, line)` prints.
template <class Print>
void print_in_order(std::uint32_t count, std::uint32_t per_job, int threads, Print print) {
    print_in_order(count, per_job, threads, &print, [](void* ctx, std::uint32_t first, std::uint32_t end, line_buffer& line) {
        (*static_cast<Print*>(ctx))(first, end, line);
    });
}

// Each area by its first record in link order: its records counted in its
// mark, which then becomes where they go, areas in that order, then where
// they end; the areas' records (module, size) lie one after another in the
// order they print, and are printed in jobs of records.
void print_areas(link_inputs& in, const std::vector<std::uint32_t>& order, int threads) {
    std::unique_ptr<std::uint32_t[]> records;
    std::vector<std::uint32_t> areas;  // their names, in the order they print
    std::uint32_t at = 0;
    for (int pass = 0; pass < 4; ++pass) {
        if (pass == 3) records = std::make_unique_for_overwrite<std::uint32_t[]>(2 * std::size_t{at});
        for (std::uint32_t m : order) {
            std::uint32_t end = in.module_field(m + 1, link_inputs::FIRST_AREA);
            for (std::uint32_t r = in.module_field(m, link_inputs::FIRST_AREA); r < end; ++r) {
                std::uint32_t name = in.areas[link_inputs::AREA * r];
                char* head = in.names.head(name);
                std::uint8_t& flags = name_table::flags_at(head);
                std::uint32_t mark = name_table::mark_at(head);
                switch (pass) {
                case 0:  // cleared
                    flags = 0;
                    mark = 0;
                    break;
                case 1: ++mark; break;  // counted
                case 2:                 // placed
                    if (flags == MET) continue;
                    flags = MET;
                    areas.push_back(name);
                    at += mark;
                    mark = at - mark;
                    break;
                default:
                    records[2 * std::size_t{mark}] = m;
                    records[2 * std::size_t{mark} + 1] = in.areas[link_inputs::AREA * r + 1];
                    ++mark;
                    break;
                }
                name_table::set_mark_at(head, mark);
            }
        }
    }
    // Where each area's records end, and their total.
    std::vector<std::uint32_t> ends(areas.size());
    std::vector<std::uint64_t> totals(areas.size(), 0);
    for (std::size_t a = 0, k = 0; a < areas.size(); ++a) {
        ends[a] = in.names.mark(areas[a]);
        for (; k < ends[a]; ++k) totals[a] += records[2 * k + 1];
    }
    print_in_order(at, 8192, threads, [&](std::uint32_t first, std::uint32_t end, line_buffer& line) {
        auto a = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), first) - ends.begin());
        for (std::uint32_t k = first; k < end; ++k) {
            if (k == (a == 0 ? 0 : ends[a - 1]))
                line.put('\n').put(in.names.name(areas[a])).put(": ").hex(totals[a], 4).end();
            line.hex(records[2 * k + 1], 4).put(' ');
            put_module(line, in, records[2 * k]);
            line.end();
            if (k + 1 == ends[a]) ++a;
        }
    });
}

}  // namespace

// How far ahead of the reference it reads a walk asks for a name's head.
constexpr std::uint32_t REF_AHEAD = 48;

namespace {

// The names referenced and defined nowhere, in the order of their first
// reference, and with `per_file` the units that reference each, in input
// order: a name's units end where its mark says, and start where the
// units of the name before it end.
void list_unresolved_by_unit(const link_inputs& in, bool per_file, std::vector<std::uint32_t>& mark,
                             flat_array<std::uint32_t>& first_refs, std::vector<std::uint32_t>& units) {
    // For each name, 1 + the last unit that referenced it, 0 before the
    // first: numbers of their own, so that only the names printed are read.
    mark.assign(in.names.size(), 0);
    // For each unit that references a name, (name, unit) in input order.
    flat_array<std::uint32_t> pairs;
    for (std::uint32_t u = 0; u < in.unit_count(); ++u) {
        std::uint32_t first = in.module_field(in.first_module(u), link_inputs::FIRST_REF);
        std::uint32_t last = in.module_field(in.first_module(u + 1), link_inputs::FIRST_REF);
        for (std::uint32_t r = first; r < last; ++r) {
            // The marks ahead, as the references lie in all units.
            if (r + REF_AHEAD < in.refs.size()) __builtin_prefetch(&mark[in.refs[r + REF_AHEAD]]);
            std::uint32_t id = in.refs[r];
            if (in.is_defined(id) || mark[id] == u + 1) continue;
            if (mark[id] == 0) first_refs.push_back(id);
            mark[id] = u + 1;
            pairs.push_back(id);
            pairs.push_back(u);
        }
    }
    // Each name's units, counted and then placed in input order; a name's
    // mark now holds where its next unit goes.
    if (per_file) {
        units.resize(pairs.size() / 2);
        std::uint32_t at = 0;
        for (std::uint32_t id : first_refs) mark[id] = 0;
        for (std::size_t p = 0; p < pairs.size(); p += 2) ++mark[pairs[p]];
        for (std::uint32_t id : first_refs) {
            std::uint32_t n = mark[id];
            mark[id] = at;
            at += n;
        }
        for (std::size_t p = 0; p < pairs.size(); p += 2) units[mark[pairs[p]]++] = pairs[p + 1];
    }
}

// References a thread of the search for first references takes at once.
constexpr std::size_t REFS_PER_PART = 1 << 16;

// The names referenced and defined nowhere, in the order of their first
// reference, found on up to `threads` threads: the references in parts,
// each part marks in every name it references the first reference to it
// that it holds (the earliest of all parts' stays), then each part keeps
// the names whose first reference it holds, in its order.
flat_array<std::uint32_t> first_unresolved(const link_inputs& in, int threads) {
    const flat_array<std::uint32_t>& refs = in.refs;
    const int parts = static_cast<int>((refs.size() + REFS_PER_PART - 1) / REFS_PER_PART);
    auto begin = [](int part) { return static_cast<std::size_t>(part) * REFS_PER_PART; };
    auto end = [&](int part) { return std::min(refs.size(), begin(part) + REFS_PER_PART); };
    std::vector<std::uint32_t> first(in.names.size(), 0);  // by name: 1 + its first reference, 0 before any
    std::vector<flat_array<std::uint32_t>> found(static_cast<std::size_t>(parts));  // by part
    parallel::run_parts(parts, threads, [&](int part) {
        for (std::size_t r = begin(part); r < end(part); ++r) {
            if (r + REF_AHEAD < refs.size()) __builtin_prefetch(&first[refs[r + REF_AHEAD]]);
            if (in.is_defined(refs[r])) continue;
            std::atomic_ref<std::uint32_t> earliest(first[refs[r]]);
            const auto mine = static_cast<std::uint32_t>(r + 1);
            std::uint32_t seen = earliest.load(std::memory_order_relaxed);
            while ((seen == 0 || seen > mine) && !earliest.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
            }
        }
    });
    parallel::run_parts(parts, threads, [&](int part) {
        flat_array<std::uint32_t>& mine = found[static_cast<std::size_t>(part)];
        for (std::size_t r = begin(part); r < end(part); ++r)
            if (first[refs[r]] == r + 1) mine.push_back(refs[r]);
    });
    flat_array<std::uint32_t> names;
    for (flat_array<std::uint32_t>& f : found) {
        names.append(f.begin(), f.size());
        f.release();
    }
    return names;
}

}  // namespace

void print_unresolved(link_inputs& in, bool per_file, int threads) {
    // For each name, 1 + the last unit that referenced it, 0 before the
    // first: numbers of their own, so that only the names printed are read.
    std::vector<std::uint32_t> mark;
    // The names in the order of their first reference, and with `per_file`
    // the units that reference each, in input order.
    flat_array<std::uint32_t> first_refs;
    std::vector<std::uint32_t> units;
    if (!per_file && threads > 1 && in.refs.size() >= 4 * REFS_PER_PART) first_refs = first_unresolved(in, threads);
    else list_unresolved_by_unit(in, per_file, mark, first_refs, units);
    // The names in jobs; with `per_file` a name's units end where its mark
    // says, and start where the name's before it end.
    const name_table& names = in.names;
    print_in_order(static_cast<std::uint32_t>(first_refs.size()), 4096, threads,
                   [&](std::uint32_t first, std::uint32_t end, line_buffer& line) {
        std::uint32_t k = first == 0 || !per_file ? 0 : mark[first_refs[first - 1]];
        for (std::uint32_t i = first; i < end; ++i) {
            std::uint32_t id = first_refs[i];
            if (i + 2 * REF_AHEAD < end) names.prefetch_place(first_refs[i + 2 * REF_AHEAD]);
            if (i + REF_AHEAD < end) names.prefetch_head(first_refs[i + REF_AHEAD]);
            if (!per_file) {
                line.put(names.name(id)).end();
                continue;
            }
            for (; k < mark[id]; ++k)
                line.put({in.module_names[2 * in.first_module(units[k])], in.module_field(in.first_module(units[k]),
                         link_inputs::FILE_LENGTH)}).put(':').put(names.name(id)).end();
        }
    });
}

[[gnu::noinline]] int print_link_report(report_kind kind, link_inputs& in, const std::vector<std::uint32_t>& order,
                                        int threads) {
    if (kind == report_kind::areas) {
        print_areas(in, order, threads);
        return 0;
    }
    std::uint32_t printed = by_name(in, order, kind, threads).print();
    return kind == report_kind::check && printed != 0 ? 1 : 0;
}

}  // namespace velnm
