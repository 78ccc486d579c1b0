#include "sorted.h"

#include <algorithm>
#include <cstring>

#include "emit.h"

namespace velnm {

static_assert(NINPUT <= 256, "a symbol name's length must fit sorted_entry::namelen");

namespace {

// Name bytes compared as unsigned, a shorter name before a longer one it
// begins.
int compare_names(const char* arena, const sorted_entry& a, const sorted_entry& b) {
    std::size_t n = std::min(a.namelen, b.namelen);
    int c = std::memcmp(arena + a.offset, arena + b.offset, n);
    if (c != 0) return c;
    return static_cast<int>(a.namelen) - static_cast<int>(b.namelen);
}

}  // namespace

void order_entries(std::vector<sorted_entry>& entries, const char* arena, sort_order sort, bool reverse) {
    switch (sort) {
    case sort_order::numeric:
        std::sort(entries.begin(), entries.end(), [arena](const sorted_entry& a, const sorted_entry& b) {
            if (a.value != b.value) return a.value < b.value;
            int c = compare_names(arena, a, b);
            return c != 0 ? c < 0 : a.offset < b.offset;
        });
        break;
    case sort_order::name:
        std::sort(entries.begin(), entries.end(), [arena](const sorted_entry& a, const sorted_entry& b) {
            int c = compare_names(arena, a, b);
            return c != 0 ? c < 0 : a.offset < b.offset;
        });
        break;
    case sort_order::input:
        break;
    }
    if (reverse) std::reverse(entries.begin(), entries.end());
}

sorted_listing::sorted_listing(const options& o)
    : opts_(o), headings_shown_(!o.print_file_name && o.form == format::bsd) {}

void sorted_listing::file_start(const char* name) {
    print_group();
    origin_.file = name;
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
    entries_.push_back({names_.size(), s.value, static_cast<std::uint8_t>(s.symlen), type});
    names_.insert(names_.end(), s.symname, s.symname + s.symlen);
}

void sorted_listing::end() { print_group(); }

void sorted_listing::print_group() {
    order_entries(entries_, names_.data(), opts_.sort, opts_.reverse);
    const line_origin* prefix = opts_.print_file_name ? &origin_ : nullptr;
    for (const sorted_entry& e : entries_) {
        symbol_fields f{e.value, e.type, names_.data() + e.offset, e.namelen};
        emit_line(symbol_line_bound(prefix, f.namelen),
                  [&](char* p) { return print_symbol_line(p, opts_.form, prefix, f); });
    }
    entries_.clear();
    names_.clear();
}

}  // namespace velnm
