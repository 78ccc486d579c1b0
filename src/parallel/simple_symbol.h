// The symbol line in the form nearly every object file writes it,
// "S NAME DefVVVV" with one blank between the fields, read straight from
// the raw text: the workers list most lines here, without copying each into
// the line buffer first and matching it against the general pattern. A
// line of any other form is left to the general read, which lists it the
// same way; this one takes only lines on which the two cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lister.h"

namespace velnm::parallel {

/// The bytes within which a simple symbol line ends.
constexpr std::size_t SIMPLE_SYMBOL_LINE = 32;
/// The bytes list_simple_symbol reads, whatever the line's length: the
/// name is copied as two whole blocks of 16 from the third byte on, which
/// its readers then load as they were stored.
constexpr std::size_t SIMPLE_SYMBOL_READ = 34;

namespace simple_symbol_detail {

// A byte's value as a hexadecimal digit, or -1.
inline int hex_digit(char c) { return sys::pattern_detail::bytes.hex[static_cast<unsigned char>(c)]; }

}  // namespace simple_symbol_detail

/// When raw[0..) begins with a simple symbol line, lists it as list_record
/// lists that line (`s` set, `out.symbol` told) and gives the raw bytes it
/// takes, its line feed included; else gives 0 and does nothing. The line
/// is simple when it lies within SIMPLE_SYMBOL_LINE bytes, ends in LF or CR LF and holds no
/// other carriage return, and is "S", a blank, a name of bytes above 0x20,
/// a blank, a definition character above 0x20, "ef" and a hexadecimal
/// digit (not the "0x" of a prefix), anything after the digits. `raw` must
/// have SIMPLE_SYMBOL_READ bytes that may be read; a line that does not end
/// within the first `limit` of them (the end of its text) is left.
template <class Listing>
inline std::size_t list_simple_symbol(const char* raw, lister_state& s, Listing& out,
                                      std::size_t limit = SIMPLE_SYMBOL_LINE) {
#if defined(__SSE2__)
    using simple_symbol_detail::hex_digit;
    if (raw[0] != 'S' || raw[1] != ' ') return 0;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i blank = _mm_set1_epi8(' ');
    auto masks = [&](const char* p, std::uint32_t& lfs, std::uint32_t& crs, std::uint32_t& lows) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        lfs = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        crs = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
        lows = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, blank), chunk)));
    };
    std::uint32_t lf0, cr0, low0, lf1, cr1, low1;
    masks(raw, lf0, cr0, low0);
    masks(raw + 16, lf1, cr1, low1);
    std::uint32_t lfs = lf0 | lf1 << 16;
    if (lfs == 0) return 0;  // a line of 32 bytes or more
    std::uint32_t crs = cr0 | cr1 << 16, lows = low0 | low1 << 16;
    auto at = static_cast<unsigned>(__builtin_ctz(lfs));
    if (at >= limit) return 0;  // the text ends first
    std::uint32_t line_crs = crs & (lfs ^ (lfs - 1));  // up to the line feed
    // A carriage return only just before the line feed (at >= 2 here).
    if (line_crs != 0 && line_crs != std::uint32_t{1} << (at - 1)) return 0;
    // The name ends at its first byte up to 0x20: there is one, the line feed.
    auto k = static_cast<unsigned>(__builtin_ctz(lows & ~std::uint32_t{3}));
    // A blank after it, the definition character, "ef" and a digit, all in
    // the line (a byte past its end is a CR or the LF, none of these).
    if (k == 2 || raw[k] != ' ' || ((lows >> (k + 1)) & 1) != 0 || raw[k + 2] != 'e' || raw[k + 3] != 'f') return 0;
    const char* digit = raw + k + 4;
    if (hex_digit(digit[0]) < 0 || (digit[0] == '0' && (digit[1] | 0x20) == 'x')) return 0;
    std::uint32_t value = 0;
    for (int d; (d = hex_digit(*digit)) >= 0; ++digit) value = value * 16 + static_cast<std::uint32_t>(d);  // to the CR or LF at last

    std::size_t len = k - 2;
    std::memcpy(s.symname, raw + 2, 32);  // the name is shorter than that
    s.symname[len] = '\0';
    s.symlen = len;
    s.defchar = raw[k + 1];
    s.value = value;
    if constexpr (lister_detail::is_partial<Listing>) s.unknown &= ~unsigned{FIELD_NAME | FIELD_DEF | FIELD_VALUE};
    out.symbol(s, type_letter(s));
    return at + 1;
#else
    (void)raw;
    (void)s;
    (void)out;
    (void)limit;
    return 0;
#endif
}

}  // namespace velnm::parallel
