// Handing printed lines to standard output: a line is printed straight into
// the output buffer, or into a buffer of its own when it is longer than the
// output buffer hands out at once (a very long file name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lister.h"
#include "listing.h"
#include "sys/out.h"
#include "velnm.h"

namespace velnm {

/// Writes the line that `print(char* out) -> char* end` writes in at most
/// `bound` bytes.
template <class Print>
void emit_line(std::size_t bound, Print print) {
    if (bound <= sys::OUT_RESERVE_MAX) {
        sys::out_commit(print(sys::out_reserve(bound)));
        return;
    }
    std::string line(bound, '\0');
    char* end = print(line.data());
    sys::out_write(line.data(), static_cast<std::size_t>(end - line.data()));
}

/// Writes a heading line; a heading is at most NCPS bytes.
inline void emit_heading(std::string_view heading) {
    sys::out_commit(print_heading_line(sys::out_reserve(heading_line_bound(NCPS)), heading));
}

/// Writes the default symbol line of `s`, of type `type`.
inline void emit_plain_symbol(const lister_state& s, char type) {
    char* p = sys::out_reserve(symbol_body_bound(sizeof s.symname) + LINE_NAME_COPY);
    sys::out_commit(print_bsd_line_fast(p, s.value, type, s.symname, s.symlen));
}

/// Writes the default symbol line of the simple symbol record `r` (with
/// fewer than eight digits), of type `type`, from where it lies.
inline void emit_plain_symbol(const simple_symbol& r, char type) {
    char* p = sys::out_reserve(symbol_body_bound(NINPUT) + LINE_NAME_COPY);
    sys::out_commit(print_bsd_line_of_digits(p, r.digits, r.ndigits, type, r.name, r.namelen));
}

/// Writes the symbol line of `s`, of type `type`, from `origin`, as `how`
/// chooses; nothing when its filter hides the line.
inline void emit_option_symbol(const listing_choice& how, const lister_state& s, char type, const line_origin& origin) {
    if (!shows(how.shown, type)) return;
    const line_origin* prefix = how.print_file_name ? &origin : nullptr;
    symbol_fields f{s.value, type, s.symname, s.symlen};
    emit_line(symbol_line_bound(prefix, f.namelen), [&](char* p) { return print_symbol_line(p, how.form, prefix, f); });
}

}  // namespace velnm
