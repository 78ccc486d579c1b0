#include "sorted.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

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

using entry_iter = sorted_entry*;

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

// Sorts each run of entries with equal keys and equal values by the names'
// bytes from 8 on: the tie-break by name after the sort by value.
void tie_by_name(entry_iter first, entry_iter last, const name_arena& names) {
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

// By value, then as by name within each run of equal values. One copy
// serves -n and the two sorts of the sort by size.
[[gnu::noinline]] void sort_by_value(entry_iter first, entry_iter last, const name_arena& names) {
    std::sort(first, last, [](const sorted_entry& a, const sorted_entry& b) {
        return a.value != b.value ? a.value < b.value : key_before(a, b);
    });
    tie_by_name(first, last, names);
}

// By size, then as by value: sorted by value, each entry's place there
// becomes its key and its size its value (the value waits where the size
// was, after the name), and a second sort by value puts them in order of
// size and place. So the sort by size needs no copy of a sort of its own.
void sort_by_size(entry_iter first, entry_iter last, name_arena& names) {
    sort_by_value(first, last, names);
    auto swap_value_and_size = [&names](sorted_entry& e) {
        std::uint32_t size = size_in(names, e);
        set_size_in(names, e, e.value);
        e.value = size;
    };
    for (entry_iter e = first; e != last; ++e) {
        swap_value_and_size(*e);
        e->key_high = 0;
        e->key_low = static_cast<std::uint32_t>(e - first);
    }
    sort_by_value(first, last, names);
    for (entry_iter e = first; e != last; ++e) swap_value_and_size(*e);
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
                        std::size_t namelen, std::size_t depth) {
    sorted_entry e;  // the key is set below
    e.offset = offset;
    e.value = value;
    e.namelen = static_cast<std::uint8_t>(namelen);
    e.type = type;
    set_key(e, name, depth);
    return e;
}

void order_by_name(sorted_entry* first, sorted_entry* last, const name_arena& names, std::size_t depth) {
    sort_by_name_from(first, last, names, depth);
}

void order_entries(sorted_entry* first, sorted_entry* last, name_arena& names, sort_order sort, bool reverse) {
    switch (sort) {
    case sort_order::numeric: sort_by_value(first, last, names); break;
    case sort_order::size: sort_by_size(first, last, names); break;
    case sort_order::name: sort_by_name_from(first, last, names, 0); break;
    case sort_order::input: break;
    }
    if (reverse) std::reverse(first, last);
}

namespace {

int by_number(const void* a, const void* b) {
    std::uint64_t x = *static_cast<const std::uint64_t*>(a), y = *static_cast<const std::uint64_t*>(b);
    return (x > y) - (x < y);
}

}  // namespace

void assign_sizes(const sorted_entry* first, const sorted_entry* last, std::uint32_t area_size,
                  std::vector<std::uint64_t>& scratch, std::vector<std::uint32_t>& sizes) {
    sizes.assign(static_cast<std::size_t>(last - first), 0);
    // Each definition's value above its index among the entries: sorted,
    // the next greater value is the first one after the run of its own.
    // (qsort rather than std::sort: one more copy of a sort would cost the
    // program a kilobyte.)
    scratch.clear();
    for (const sorted_entry* e = first; e != last; ++e)
        if (e->type != 'U') scratch.push_back(std::uint64_t{e->value} << 32 | static_cast<std::uint64_t>(e - first));
    if (scratch.empty()) return;
    std::qsort(scratch.data(), scratch.size(), sizeof scratch[0], by_number);
    for (std::size_t i = 0; i < scratch.size();) {
        std::uint32_t value = static_cast<std::uint32_t>(scratch[i] >> 32);
        std::size_t end = i + 1;
        while (end < scratch.size() && static_cast<std::uint32_t>(scratch[end] >> 32) == value) ++end;
        std::uint32_t size = end < scratch.size() ? static_cast<std::uint32_t>(scratch[end] >> 32) - value
                             : area_size > value ? area_size - value
                                                 : 0;
        for (; i < end; ++i) sizes[static_cast<std::uint32_t>(scratch[i])] = size;
    }
}

sorted_listing::sorted_listing(const options& o)
    : opts_(o),
      headings_shown_(shows_headings(o.form, o.print_file_name)),
      sized_((o.print_size || o.sort == sort_order::size) && o.shown != filter::undefined_only),
      size_room_(sized_ ? sizeof(std::uint32_t) : 0) {
    open_group("", nullptr);
}

void sorted_listing::open_group(const std::string& file, const lister_state* heading) {
    group g{entries_.size(), {}, heading != nullptr, false, 0, {}};
    g.file = file;  // a copy assigned: see docs/windows.md on velnm.exe's size
    if (heading != nullptr) {
        // The lister overwrites its heading at the next heading record.
        std::string_view h = heading_of(*heading);
        std::memcpy(g.heading, h.data(), h.size());
        g.heading_len = static_cast<std::uint8_t>(h.size());
        // With nothing before it still to print, the heading goes out now.
        if (headings_shown_ && groups_.empty()) emit_heading(h);
        else g.heading_line = headings_shown_;
    }
    groups_.push_back(std::move(g));
}

// A file or a heading closes the open group: without sizes it is printed
// then, and so it is with sizes before the first area record (its sizes
// are 0); after it, it waits for its area to end.
void sorted_listing::file_start(const char* name) {
    if (!sized_ || !in_area_) print_groups(groups_.size());
    open_group(std::string(name), nullptr);
}

void sorted_listing::heading(const lister_state& s) {
    // The group it follows may be printed and gone before the new one opens.
    std::string file = groups_.back().file;
    if (!sized_ || !in_area_) print_groups(groups_.size());
    open_group(file, &s);
}

// The end of an area: the sizes of its symbols are known, and every group
// closed before it can be printed.
void sorted_listing::area(const lister_state& s) {
    if (!sized_) return;
    resolve_sizes();
    print_groups(groups_.size() - 1);
    in_area_ = true;
    area_size_ = s.value;
    area_first_ = entries_.size();
}

void sorted_listing::end() {
    if (sized_) resolve_sizes();
    print_groups(groups_.size());
}

// The sizes of the current area's entries, into the arena after their
// names; before any area record they stay 0.
void sorted_listing::resolve_sizes() {
    if (!in_area_) return;
    sorted_entry* first = entries_.data() + area_first_;
    assign_sizes(first, entries_.data() + entries_.size(), area_size_, by_value_, sizes_);
    for (std::size_t i = 0; i < sizes_.size(); ++i) set_size_in(names_, first[i], sizes_[i]);
}

// Prints the first `count` groups and forgets them; the entries of a group
// left open move to the front, their names into the spare arena.
void sorted_listing::print_groups(std::size_t count) {
    if (count == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t last = i + 1 < groups_.size() ? groups_[i + 1].first : entries_.size();
        print_group(groups_[i], entries_.data() + groups_[i].first, entries_.data() + last);
    }
    std::size_t kept = count < groups_.size() ? groups_[count].first : entries_.size();
    if (kept < entries_.size()) {
        for (std::size_t i = kept; i < entries_.size(); ++i) {
            sorted_entry& e = entries_[i];
            e.offset = spare_names_.add(names_.at(e.offset), e.namelen + 1 + size_room_);
        }
        std::swap(names_, spare_names_);
    }
    spare_names_.clear();
    if (kept == entries_.size()) names_.clear();
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kept));
    groups_.erase(groups_.begin(), groups_.begin() + static_cast<std::ptrdiff_t>(count));
    if (!groups_.empty()) groups_.front().first = 0;
}

void sorted_listing::symbol(const lister_state& s, char type) {
    if (!shows(opts_.shown, type)) return;
    if (opts_.sort == sort_order::size && type == 'U') return;
    // With its terminating zero, so that even empty names lie apart and
    // the offsets tell the input order; with sizes, room for the size,
    // 0 until the area ends.
    std::uint32_t offset = names_.add(s.symname, s.symlen + 1, size_room_);
    entries_.push_back(make_entry(offset, s.value, type, s.symname, s.symlen));
}

void sorted_listing::print_group(const group& g, sorted_entry* first, sorted_entry* last) {
    if (g.heading_line) emit_heading({g.heading, g.heading_len});
    order_entries(first, last, names_, opts_.sort, opts_.reverse);
    line_origin origin{g.file, g.has_heading, {g.heading, g.heading_len}};
    const line_origin* prefix = opts_.print_file_name ? &origin : nullptr;
    // In sorted order the names lie anywhere in the arena: each is asked
    // for a few lines before it is printed.
    constexpr std::ptrdiff_t ahead = 16;
    for (sorted_entry* e = first; e != last; ++e) {
        if (last - e > ahead) prefetch(names_.at(e[ahead].offset));
        symbol_fields f{e->value, e->type, names_.at(e->offset), e->namelen};
        emit_line(symbol_line_bound(prefix, f.namelen, opts_.print_size), [&](char* p) {
            return opts_.print_size ? print_sized_symbol_line(p, opts_.form, prefix, f, size_in(names_, *e))
                                    : print_symbol_line(p, opts_.form, prefix, f);
        });
    }
}

}  // namespace velnm
