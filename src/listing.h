// How a symbol line looks: the lister decides what a record means and hands
// the fields here; these functions write the line into a buffer the caller
// gives and return its end. They touch no global state, so any thread may
// print into its own buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "options.h"
#include "sys/byteorder.h"

namespace velnm {

/// What one symbol line shows.
struct symbol_fields {
    std::uint32_t value;
    char type;  // T, D, B, ?, U
    const char* name;
    std::size_t namelen;
};

/// Where a line came from, for the file-name prefix: the file's name as
/// given, and the last heading read earlier in the same file, if any.
struct line_origin {
    std::string_view file;
    bool has_heading = false;
    std::string_view heading;
};

/// What a one-pass listing prints, chosen once before the first line.
struct listing_choice {
    format form = format::bsd;
    filter shown = filter::all;
    bool print_file_name = false;
};

/// True when the listing prints a line for each heading record: only the
/// default format without file names does.
inline bool shows_headings(format form, bool print_file_name) { return form == format::bsd && !print_file_name; }
inline bool shows_headings(const listing_choice& c) { return shows_headings(c.form, c.print_file_name); }

/// True when a symbol of type `type` is shown under `shown`.
inline bool shows(filter shown, char type) {
    switch (shown) {
    case filter::undefined_only: return type == 'U';
    case filter::defined_only: return type != 'U';
    default: return true;
    }
}

/// The most bytes print_line_prefix writes for `origin`.
std::size_t line_prefix_bound(const line_origin& origin);
/// The most bytes print_symbol_body writes for a name of `namelen` bytes.
constexpr std::size_t symbol_body_bound(std::size_t namelen) { return namelen + 16; }
/// The most bytes a size adds to a line: a blank and eight digits.
constexpr std::size_t SIZE_FIELD_BOUND = 9;
/// The most bytes print_symbol_line writes for a name of `namelen` bytes
/// from `origin` (null: no prefix), with a size when `sized`.
inline std::size_t symbol_line_bound(const line_origin* origin, std::size_t namelen, bool sized = false) {
    return (origin != nullptr ? line_prefix_bound(*origin) : 0) + symbol_body_bound(namelen) +
           (sized ? SIZE_FIELD_BOUND : 0);
}

/// Writes one symbol line in `form`, with the prefix of `origin` unless it
/// is null: bsd "VVVV T NAME", posix "NAME T VVVVVVVV", just-symbols "NAME".
char* print_symbol_line(char* out, format form, const line_origin* origin, const symbol_fields& f);
/// The same with the symbol's size (-S): a definition's line is bsd
/// "VVVV SSSS T NAME" (a reference's "VVVV      U NAME") and posix
/// "NAME T VVVVVVVV SSSSSSSS" (a reference's as without a size).
char* print_sized_symbol_line(char* out, format form, const line_origin* origin, const symbol_fields& f,
                              std::uint32_t size);
/// The start of a line from `origin`: "FILE:" or "FILE:HEADING:", in the
/// posix form "FILE: " or "FILE[HEADING]: ".
char* print_line_prefix(char* out, format form, const line_origin& origin);
/// The rest of a symbol line, after any prefix, with its line feed.
char* print_symbol_body(char* out, format form, const symbol_fields& f);

/// The most bytes print_heading_line writes for a heading of `len` bytes.
constexpr std::size_t heading_line_bound(std::size_t len) { return len + 3; }
/// Writes a heading: an empty line, the heading and a colon.
char* print_heading_line(char* out, std::string_view heading);

namespace listing_detail {

// The two lower-case hexadecimal digits of every byte value, in order.
inline constexpr auto hexpairs = [] {
    std::array<char, 512> t{};
    constexpr char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        t[2 * b] = digits[b >> 4];
        t[2 * b + 1] = digits[b & 0xf];
    }
    return t;
}();

}  // namespace listing_detail

/// How many bytes past a line name's start the fast printers read, and
/// past its end they may write.
constexpr std::size_t LINE_NAME_COPY = 32;

namespace listing_detail {

// Names are short: a fixed-size copy of their first 32 bytes, only the
// name's bytes counted, and the rest of a longer one after it.
inline char* put_line_name(char* p, const char* name, std::size_t namelen) {
    std::memcpy(p, name, LINE_NAME_COPY);
    if (namelen > LINE_NAME_COPY) std::memcpy(p + LINE_NAME_COPY, name + LINE_NAME_COPY, namelen - LINE_NAME_COPY);
    return p + namelen;
}

inline char* put_hex_pair(char* p, std::uint32_t byte) {
    std::memcpy(p, &hexpairs[2 * (byte & 0xff)], 2);
    return p + 2;
}

}  // namespace listing_detail

namespace listing_detail {

// The names a printer copies: any name, byte for byte, or a name in a line
// buffer, with LINE_NAME_COPY bytes readable from its start.
enum class name_place { anywhere, line_buffer };

// Copies the bytes of `s`, short ones (names, most file names) with two
// fixed-size copies that overlap in the middle, reading nothing outside `s`.
inline char* put(char* p, std::string_view s) {
    const char* src = s.data();
    std::size_t n = s.size();
    if (n >= 16 && n <= 32) {
        std::memcpy(p, src, 16);
        std::memcpy(p + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(p, src, 8);
        std::memcpy(p + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(p, src, 4);
        std::memcpy(p + n - 4, src + n - 4, 4);
    } else {
        std::memcpy(p, src, n);
    }
    return p + n;
}

template <name_place P>
inline char* put_name(char* p, const symbol_fields& f) {
    if constexpr (P == name_place::line_buffer) return put_line_name(p, f.name, f.namelen);
    else return put(p, {f.name, f.namelen});
}

// Each format's line after any prefix, written once for both kinds of name.
template <name_place P>
[[gnu::always_inline]] inline char* put_symbol_body(char* p, format form, const symbol_fields& f) {
    switch (form) {
    case format::posix:
        p = put_name<P>(p, f);
        *p++ = ' ';
        *p++ = f.type;
        *p++ = ' ';
        for (int shift = 24; shift >= 0; shift -= 8) p = put_hex_pair(p, f.value >> shift);
        break;
    case format::just_symbols: p = put_name<P>(p, f); break;
    case format::bsd:
        p = put_hex_pair(p, f.value >> 8);
        p = put_hex_pair(p, f.value);
        *p++ = ' ';
        *p++ = f.type;
        *p++ = ' ';
        p = put_name<P>(p, f);
        break;
    }
    *p++ = '\n';
    return p;
}

}  // namespace listing_detail

/// print_symbol_body for a name in a line buffer: the same bytes, but
/// `f.name` must have LINE_NAME_COPY bytes that may be read, whatever its
/// length, and the output room for namelen + LINE_NAME_COPY + 16 bytes.
inline char* print_symbol_body_fast(char* p, format form, const symbol_fields& f) {
    return listing_detail::put_symbol_body<listing_detail::name_place::line_buffer>(p, form, f);
}
/// The default line "VVVV T NAME" on the hot path, on the same terms.
inline char* print_bsd_line_fast(char* p, std::uint32_t value, char type, const char* name, std::size_t namelen) {
    return print_symbol_body_fast(p, format::bsd, symbol_fields{value, type, name, namelen});
}

namespace listing_detail {

// For a value of n hexadecimal digits, 1 to 7, as the 4 bytes that end
// them (the first lowest): which of those bytes are its digits, and the
// zeros put in place of the others.
struct digit_bytes {
    std::uint32_t keep;
    std::uint32_t zeros;
};
inline constexpr auto last_four = [] {
    std::array<digit_bytes, 8> t{};
    for (unsigned n = 1; n < 8; ++n) {
        const unsigned front = n < 4 ? 4 - n : 0;  // bytes before the digits
        const std::uint32_t before = front == 0 ? 0 : (std::uint32_t{1} << (8 * front)) - 1;
        t[n] = {~before, 0x30303030u & before};
    }
    return t;
}();

}  // namespace listing_detail

/// print_bsd_line_fast for a value given as the `n` hexadecimal digits
/// (1 to 7, of either case) at `digits`: the line shows the last four of
/// them lower-cased, zeros before fewer, which are the low 16 bits of their
/// value. The 4 bytes before the digits' end are read whatever `n` is;
/// `name` and the output as for print_bsd_line_fast.
inline char* print_bsd_line_of_digits(char* p, const char* digits, unsigned n, char type, const char* name,
                                      std::size_t namelen) {
    using listing_detail::last_four;
    // Setting 0x20 makes "A" to "F" lower-case and leaves "0" to "9" as they are.
    std::uint64_t w;
    if (n == 4) [[likely]] {
        // Nearly every value has four digits: read where they begin, they
        // wait for the count of the digits only to confirm the guess.
        w = sys::load_le32(digits) | 0x20202020;
    } else {
        w = sys::load_le32(digits + n - 4);
        w = (w & last_four[n].keep) | last_four[n].zeros | 0x20202020;
    }
    w |= std::uint64_t{' '} << 32 | std::uint64_t{static_cast<unsigned char>(type)} << 40 | std::uint64_t{' '} << 48;
    sys::store_le64(p, w);  // its last byte is the name's first
    p = listing_detail::put_line_name(p + 7, name, namelen);
    *p++ = '\n';
    return p;
}

}  // namespace velnm
