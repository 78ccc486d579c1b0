#include "sorted.h"

#include <algorithm>
#include <cstring>

#include "emit.h"

namespace velnm {

static_assert(NINPUT <= 256, "a symbol name's length must fit sorted_entry::namelen");

namespace {

// Name bytes compared as unsigned, a shorter name before a longer one it
// begins.
int compare_names(const name_arena& names, const sorted_entry& a, const sorted_entry& b) {
    std::size_t n = std::min(a.namelen, b.namelen);
    int c = std::memcmp(names.at(a.offset), names.at(b.offset), n);
    if (c != 0) return c;
    return static_cast<int>(a.namelen) - static_cast<int>(b.namelen);
}

// By name, then input order: the keys first, the arena only when they tie.
bool name_before(const name_arena& names, const sorted_entry& a, const sorted_entry& b) {
    if (a.key_high != b.key_high) return a.key_high < b.key_high;
    if (a.key_low != b.key_low) return a.key_low < b.key_low;
    int c = compare_names(names, a, b);
    return c != 0 ? c < 0 : a.offset < b.offset;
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
    unsigned char first[8] = {};
    std::memcpy(first, name, std::min<std::size_t>(namelen, 8));
    auto be32 = [](const unsigned char* p) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    return {be32(first), be32(first + 4), offset, value, static_cast<std::uint8_t>(namelen), type};
}

void order_entries(std::vector<sorted_entry>& entries, const name_arena& names, sort_order sort, bool reverse) {
    switch (sort) {
    case sort_order::numeric:
        std::sort(entries.begin(), entries.end(), [&names](const sorted_entry& a, const sorted_entry& b) {
            return a.value != b.value ? a.value < b.value : name_before(names, a, b);
        });
        break;
    case sort_order::name:
        std::sort(entries.begin(), entries.end(),
                  [&names](const sorted_entry& a, const sorted_entry& b) { return name_before(names, a, b); });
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
