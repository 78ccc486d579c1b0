// Handing printed lines to standard output: a line is printed straight into
// the output buffer, or into a buffer of its own when it is longer than the
// output buffer hands out at once (a very long file name).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
    std::string line(bound, '\0');  // std::bad_alloc is caught where the listing starts
    char* end = print(line.data());
    sys::out_write(line.data(), static_cast<std::size_t>(end - line.data()));
}

/// Writes a heading line; a heading is at most NCPS bytes.
inline void emit_heading(std::string_view heading) {
    sys::out_commit(print_heading_line(sys::out_reserve(heading_line_bound(NCPS)), heading));
}

}  // namespace velnm
