// The listing in one pass with the options that need no memory: a filter,
// a format, the file-name prefix. Each combination of format and prefix is
// its own type, so that the loop that uses it carries no test of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "emit.h"
#include "listing.h"
#include "options.h"
#include "sys/out.h"
#include "velnm.h"

namespace velnm {

/// The listing told of each record by the lister. The prefix changes only
/// at a heading or a new file: it is printed then, once, and copied in
/// front of each line.
template <format Form, bool WithPrefix>
struct option_listing {
    const filter shown;
    line_origin origin{};
    // The prefix in a buffer of at least PREFIX_COPY bytes, so that a short
    // one is copied with one move of a fixed size.
    static constexpr std::size_t PREFIX_COPY = 64;
    std::vector<char> prefix = std::vector<char>(PREFIX_COPY);
    std::size_t prefix_len = 0;

    static constexpr bool wants_file_starts = WithPrefix;
    void file_start(const char* name) {
        origin.file = name;
        origin.has_heading = false;
        make_prefix();
    }
    void heading(const lister_state& s) {
        if constexpr (WithPrefix) {
            origin.has_heading = true;
            origin.heading = heading_of(s);
            make_prefix();
        } else if constexpr (Form == format::bsd) {
            emit_heading(heading_of(s));
        }
    }
    void make_prefix() {
        prefix.resize(std::max(PREFIX_COPY, line_prefix_bound(origin)));
        prefix_len = static_cast<std::size_t>(print_line_prefix(prefix.data(), Form, origin) - prefix.data());
    }
    char* print(char* p, const symbol_fields& f) const {
        if constexpr (WithPrefix) {
            if (prefix_len <= PREFIX_COPY) std::memcpy(p, prefix.data(), PREFIX_COPY);
            else std::memcpy(p, prefix.data(), prefix_len);
            p += prefix_len;
        }
        return print_symbol_body_fast(p, Form, f);
    }
    // The line is printed whether or not it is shown, and then kept or
    // not: which symbols a filter shows follows no pattern that a branch
    // could learn.
    void symbol(const lister_state& s, char type) {
        symbol_fields f{s.value, type, s.symname, s.symlen};
        bool kept = shows(shown, type);
        std::size_t bound = symbol_body_bound(f.namelen) + LINE_NAME_COPY;
        if constexpr (WithPrefix) {
            bound += std::max(prefix_len, PREFIX_COPY);
            if (bound > sys::OUT_RESERVE_MAX) {
                if (kept) emit_line(bound, [&](char* p) { return print(p, f); });
                return;
            }
        }
        char* start = sys::out_reserve(bound);
        char* end = print(start, f);
        sys::out_commit(kept ? end : start);
    }
    void end() {}
};

}  // namespace velnm
