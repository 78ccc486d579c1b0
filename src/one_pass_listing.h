// The listing in one pass with the options that need no memory: a filter,
// a format, the file-name prefix, all chosen once before the first line and
// read at run time by the one loop that lists with options.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "emit.h"
#include "listing.h"
#include "sys/out.h"
#include "velnm.h"

namespace velnm {

/// The listing told of each record by the lister. The prefix changes only
/// at a heading or a new file: it is printed then, once, and copied in
/// front of each line.
struct option_listing {
    const listing_choice how;
    line_origin origin{};
    // The prefix in a buffer of at least PREFIX_COPY bytes, so that a short
    // one is copied with one move of a fixed size.
    static constexpr std::size_t PREFIX_COPY = 64;
    std::vector<char> prefix = std::vector<char>(PREFIX_COPY);
    std::size_t prefix_len = 0;

    static constexpr bool wants_file_starts = true;
    void file_start(const char* name) {
        origin.file = name;
        origin.has_heading = false;
        make_prefix();
    }
    void heading(const lister_state& s) {
        if (how.print_file_name) {
            origin.has_heading = true;
            origin.heading = heading_of(s);
            make_prefix();
        } else if (shows_headings(how)) {
            emit_heading(heading_of(s));
        }
    }
    void make_prefix() {
        if (!how.print_file_name) return;
        prefix.resize(std::max(PREFIX_COPY, line_prefix_bound(origin)));
        prefix_len = static_cast<std::size_t>(print_line_prefix(prefix.data(), how.form, origin) - prefix.data());
    }
    char* print(char* p, const symbol_fields& f) const {
        if (prefix_len <= PREFIX_COPY) std::memcpy(p, prefix.data(), PREFIX_COPY);
        else std::memcpy(p, prefix.data(), prefix_len);
        return print_symbol_body_fast(p + prefix_len, how.form, f);
    }
    // The line is printed whether or not it is shown, and then kept or
    // not: which symbols a filter shows follows no pattern that a branch
    // could learn.
    void symbol(const lister_state& s, char type) {
        symbol_fields f{s.value, type, s.symname, s.symlen};
        bool shown = shows(how.shown, type);
        std::size_t bound = symbol_body_bound(f.namelen) + LINE_NAME_COPY + std::max(prefix_len, PREFIX_COPY);
        if (bound > sys::OUT_RESERVE_MAX) {
            if (shown) emit_line(bound, [&](char* p) { return print(p, f); });
            return;
        }
        char* start = sys::out_reserve(bound);
        char* end = print(start, f);
        sys::out_commit(shown ? end : start);
    }
    void end() {}
};

}  // namespace velnm
