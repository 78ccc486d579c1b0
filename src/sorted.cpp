#include "sorted.h"

#include <algorithm>
#include <cstring>

#include "emit.h"

namespace velnm {

static_assert(NINPUT <= 256, "a symbol name's length must fit sorted_entry::namelen");

namespace {

// The big-endian number of four bytes: as numbers compare, the bytes do
// (unsigned, the first deciding).
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Sets the key of `e` to bytes `depth` to `depth` + 7 of its name, zeros
// after its end.
void set_key(sorted_entry& e, const char* name, std::size_t depth) {
    unsigned char window[8] = {};
    if (e.namelen > depth) std::memcpy(window, name + depth, std::min<std::size_t>(e.namelen - depth, 8));
    e.key_high = be32(window);
    e.key_low = be32(window + 4);
}

bool same_key(const sorted_entry& a, const sorted_entry& b) {
    return a.key_high == b.key_high && a.key_low == b.key_low;
}

bool key_before(const sorted_entry& a, const sorted_entry& b) {
    if (a.key_high != b.key_high) return a.key_high < b.key_high;
    if (a.key_low != b.key_low) return a.key_low < b.key_low;
    return a.offset < b.offset;
}

using entry_iter = std::vector<sorted_entry>::iterator;

// True when a run of entries with equal keys, whose names agree up to
// `depth`, must be told apart by the bytes from `depth` on: it holds more
// than one entry and a name that goes on. Names that all end by `depth`
// are equal (no name holds a zero byte), and the run is in input order.
bool goes_on(entry_iter first, entry_iter last, std::size_t depth) {
    return last - first > 1 &&
           std::any_of(first, last, [depth](const sorted_entry& e) { return e.namelen > depth; });
}

// Sorts by name, then input order, entries whose names agree before
// `depth` and whose keys hold the eight bytes from there: by key, and then
// each run of equal keys by the next eight bytes, for as long as its names
// go on. One copy serves every depth: a copy made for the first one (the
// optimiser's choice otherwise) would cost the program 3 KB.
[[gnu::noclone]] void sort_by_name_from(entry_iter first, entry_iter last, const name_arena& names, std::size_t depth) {
    std::sort(first, last, key_before);
    for (entry_iter run = first; run != last;) {
        entry_iter end = std::find_if(run + 1, last, [run](const sorted_entry& e) { return !same_key(e, *run); });
        if (goes_on(run, end, depth + 8)) {
            for (entry_iter e = run; e != end; ++e) set_key(*e, names.at(e->offset), depth + 8);
            sort_by_name_from(run, end, names, depth + 8);
        }
        run = end;
    }
}

// By value, then as by name within each run of equal values.
void sort_by_value(entry_iter first, entry_iter last, const name_arena& names) {
    std::sort(first, last, [](const sorted_entry& a, const sorted_entry& b) {
        return a.value != b.value ? a.value < b.value : key_before(a, b);
    });
    for (entry_iter run = first; run != last;) {
        entry_iter end = std::find_if(run + 1, last, [run](const sorted_entry& e) {
            return e.value != run->value || !same_key(e, *run);
        });
        if (goes_on(run, end, 8)) {
            for (entry_iter e = run; e != end; ++e) set_key(*e, names.at(e->offset), 8);
            sort_by_name_from(run, end, names, 8);
        }
        run = end;
    }
}

// A hint that `p` will be read soon; nothing where the compiler has none.
inline void prefetch(const char* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

sorted_entry make_entry(std::uint32_t offset, std::uint32_t value, char type, const char* name,
                        std::size_t namelen) {
    sorted_entry e{0, 0, offset, value, static_cast<std::uint8_t>(namelen), type};
    set_key(e, name, 0);
    return e;
}

void order_entries(std::vector<sorted_entry>& entries, const name_arena& names, sort_order sort, bool reverse) {
    switch (sort) {
    case sort_order::numeric: sort_by_value(entries.begin(), entries.end(), names); break;
    case sort_order::name: sort_by_name_from(entries.begin(), entries.end(), names, 0); break;
    case sort_order::input: break;
    }
    if (reverse) std::reverse(entries.begin(), entries.end());
}

sorted_listing::sorted_listing(const options& o)
    : opts_(o), headings_shown_(shows_headings(o.form, o.print_file_name)) {}

void sorted_listing::file_start(const char* name) {
    print_group();
    file_ = name;
    origin_.file = file_;
    origin_.has_heading = false;
}

void sorted_listing::heading(const lister_state& s) {
    print_group();
    // The lister has already overwritten its heading; the group printed
    // above kept its own copy.
    std::string_view h = heading_of(s);
    std::memcpy(heading_, h.data(), h.size());
    origin_.has_heading = true;
    origin_.heading = {heading_, h.size()};
    if (headings_shown_) emit_heading(origin_.heading);
}

void sorted_listing::symbol(const lister_state& s, char type) {
    if (!shows(opts_.shown, type)) return;
    // With its terminating zero, so that even empty names lie apart and
    // the offsets tell the input order.
    std::uint32_t offset = names_.add(s.symname, s.symlen + 1);
    entries_.push_back(make_entry(offset, s.value, type, s.symname, s.symlen));
}

void sorted_listing::end() { print_group(); }

void sorted_listing::print_group() {
    order_entries(entries_, names_, opts_.sort, opts_.reverse);
    const line_origin* prefix = opts_.print_file_name ? &origin_ : nullptr;
    // In sorted order the names lie anywhere in the arena: each is asked
    // for a few lines before it is printed.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i + ahead < entries_.size()) prefetch(names_.at(entries_[i + ahead].offset));
        const sorted_entry& e = entries_[i];
        symbol_fields f{e.value, e.type, names_.at(e.offset), e.namelen};
        emit_line(symbol_line_bound(prefix, f.namelen),
                  [&](char* p) { return print_symbol_line(p, opts_.form, prefix, f); });
    }
    entries_.clear();
    names_.clear();
}

}  // namespace velnm
