// The lister's reading of one record line: what an area, heading or symbol
// record does to the fields carried from line to line, and what it hands to
// the listing. The same code reads every line, with one thread into a
// listing on standard output, and in each worker of the parallel listing,
// where the fields start unknown and a listing that is `partial` keeps
// track of the ones no line of its segment has set yet.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "sys/byteorder.h"
#include "sys/linescan.h"
#include "sys/pattern.h"
#include "velnm.h"

namespace velnm {

/// The fields a record leaves for the lines after it, as bits of
/// lister_state::unknown.
enum : unsigned {
    FIELD_HEAD = 1,    // headname
    FIELD_AREA = 2,    // areaname and area_letter
    FIELD_NAME = 4,    // symname and symlen
    FIELD_DEF = 8,     // defchar
    FIELD_VALUE = 16,  // value
    FIELD_ALL = 31,
};


namespace lister_detail {

// True when the zero-terminated `name` (8 bytes of which may be read) is
// `literal`: its bytes and its terminating zero compared as one word.
template <std::size_t N>
bool is_name(const char* name, const char (&literal)[N]) {
    static_assert(N <= 8, "one word holds the literal");
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < N; ++i) want |= std::uint64_t{static_cast<unsigned char>(literal[i])} << (8 * i);
    constexpr std::uint64_t mask = N == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * N)) - 1;
    return (sys::load_le64(name) & mask) == want;
}

template <class Listing>
constexpr bool is_partial = requires { requires Listing::partial; };

// True when the listing wants to know of each area record whose name is
// read (the sizes of -S do).
template <class Listing>
constexpr bool wants_areas = requires(Listing& out, const lister_state& s) { out.area(s); };

// What a line's first byte says of it: a record letter, a blank or a tab
// (look further), or anything else (no record).
struct first_byte_table {
    enum : unsigned char { OTHER, BLANK, RECORD };
    unsigned char kind[256];
};
constexpr first_byte_table make_first_byte_table() {
    first_byte_table t{};
    t.kind[static_cast<unsigned char>(' ')] = t.kind[static_cast<unsigned char>('\t')] = first_byte_table::BLANK;
    for (char c : {'A', 'L', 'S'}) t.kind[static_cast<unsigned char>(c)] = first_byte_table::RECORD;
    return t;
}
inline constexpr first_byte_table first_bytes = make_first_byte_table();

}  // namespace lister_detail

inline void find_area_letter(lister_state& s) {
    using lister_detail::is_name;
    if (is_name(s.areaname, "_CODE")) s.area_letter = 'T';
    else if (is_name(s.areaname, "_DATA")) s.area_letter = 'D';
    else if (is_name(s.areaname, "_BSS")) s.area_letter = 'B';
    else s.area_letter = '?';
}

/// The state of a run before its first line: empty names, no area, no
/// value and no definition character yet, everything known.
inline void start_state(lister_state& s) {
    s.headname[0] = s.areaname[0] = s.symname[0] = '\0';
    s.symlen = 0;
    s.value = 0;
    s.defchar = '\0';
    find_area_letter(s);
    s.unknown = 0;
}

/// The state of a worker before the first line of its segment: nothing
/// known.
inline void unknown_state(lister_state& s) {
    s = lister_state{};
    s.unknown = FIELD_ALL;
}

inline char type_letter(const lister_state& s) { return s.defchar == 'D' ? s.area_letter : 'U'; }

/// The fields a symbol line needs, as FIELD_ bits: the area only when the
/// definition character is, or may be, "D".
inline unsigned symbol_needs(const lister_state& s) {
    unsigned needs = FIELD_NAME | FIELD_DEF | FIELD_VALUE;
    if ((s.unknown & FIELD_DEF) != 0 || s.defchar == 'D') needs |= FIELD_AREA;
    return needs;
}

/// Reads the line in `ib`: sets what its record sets, and tells `out` of a
/// heading (`out.heading(s)`) or a symbol line (`out.symbol(s, type)`), and
/// a listing that has `out.area(s)` of an area record whose name is read.
template <class Listing>
[[gnu::always_inline]] inline void list_record(lister_state& s, Listing& out) {
    constexpr bool partial = lister_detail::is_partial<Listing>;
    ip = ib;
    switch (getnb()) {
    case 'A': {
        std::uint32_t flags;
        int got = sys::scan<"A %s size %x flags %x\n">(ib, sys::as_name(s.areaname), &s.value, &flags);
        find_area_letter(s);
        if (partial && got >= 1) s.unknown &= got >= 2 ? ~unsigned{FIELD_AREA | FIELD_VALUE} : ~unsigned{FIELD_AREA};
        if constexpr (lister_detail::wants_areas<Listing>)
            if (got >= 1) out.area(s);
        break;
    }
    case 'L':
        if (getnb() == '0') {
            getid(s.headname, -1);
            if (partial) s.unknown &= ~unsigned{FIELD_HEAD};
            out.heading(s);
        }
        break;
    case 'S': {
        int got = sys::scan<"S %s %cef%x">(ib, sys::as_name(s.symname, &s.symlen), &s.defchar, &s.value);
        constexpr unsigned learnt[4] = {0, FIELD_NAME, FIELD_NAME | FIELD_DEF, FIELD_NAME | FIELD_DEF | FIELD_VALUE};
        if (partial) s.unknown &= ~learnt[got];
        out.symbol(s, type_letter(s));
        break;
    }
    default:
        break;
    }
}

namespace lister_detail {

// Stores the n < 32 bytes at `src` and zeros after them as 32 bytes at
// `dst`, in stores as wide as the loads that print the name: a narrower
// store of its terminating zero would keep the stores from handing their
// bytes straight to those loads.
inline void put_short_name(char* dst, const char* src, std::size_t n) {
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
    alignas(64) static constexpr unsigned char keep[64] = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
#endif
#if defined(__SSE2__)
    auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(load(src), load(keep + 32 - n)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_and_si128(load(src + 16), load(keep + 48 - n)));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    auto load = [](const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); };
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst), vandq_u8(load(src), load(keep + 32 - n)));
    vst1q_u8(reinterpret_cast<std::uint8_t*>(dst + 16), vandq_u8(load(src + 16), load(keep + 48 - n)));
#else
    std::memcpy(dst, src, 32);
    dst[n] = '\0';
#endif
}

}  // namespace lister_detail

/// When line[0..len), a piece that a line feed ended (the byte after it
/// below 0x21), is a symbol record in the form nearly every object file
/// writes it, reads it in place as list_record would and gives true; else
/// gives false and sets nothing. The form: "S", a blank, a name of bytes
/// above 0x20, a blank, a definition character above 0x20, "ef" and a
/// hexadecimal digit (not the "0x" of a prefix), anything after the
/// digits. 32 bytes past the name and 8 past the value's digits are read.
inline bool read_simple_symbol(const char* line, std::size_t len, lister_state& s) {
    // The byte after the line, a carriage return or a line feed, fails
    // every test below: each that holds holds inside the line.
    if (line[0] != 'S' || line[1] != ' ') return false;
    // The name ends at its first byte below 0x21, the byte after the line
    // at the latest.
    std::size_t k = 2;
    std::uint64_t low;
    while ((low = sys::low_bytes(sys::load_le64(line + k))) == 0) k += 8;
    k += static_cast<std::size_t>(__builtin_ctzll(low)) >> 3;
    // A blank, the definition character, "ef", then a digit that does not
    // begin a prefix (which the general read takes).
    const std::uint64_t fields = sys::load_le64(line + k);
    constexpr std::uint64_t blank_ef = ' ' | 'e' << 16 | std::uint64_t{'f'} << 24;
    if (k == 2 || (fields & 0xffff00ff) != blank_ef || ((fields >> 8) & 0xff) <= ' ') return false;
    const char* digits = line + k + 4;
    const std::uint64_t w = sys::load_le64(digits);
    if (((w | 0x2000) & 0xffff) == ('0' | 'x' << 8)) return false;
    std::uint32_t value = 0;
    const unsigned got = sys::hex_word(w, value);
    if (got == 0) return false;
    if (got == 8) sys::hex_run(digits + 8, line + len + 8, value);
    const std::size_t n = k - 2;
    if (n < 32) {
        lister_detail::put_short_name(s.symname, line + 2, n);
    } else {
        std::memcpy(s.symname, line + 2, n);
        s.symname[n] = '\0';
    }
    s.symlen = n;
    s.defchar = line[k + 1];
    s.value = value;
    return true;
}

/// Takes the pieces of `walk` one after another, as list_record reads
/// them from the line buffer: a piece whose first byte that is neither a
/// blank nor a tab is not a record letter is passed over, a simple symbol
/// record is listed where it lies, and any other record is copied into the
/// line buffer for list_record: true, its bytes counted in `taken` too.
/// False once the walk ends, or `full()` says before a piece that the
/// listing has no room left. `taken` counts the raw bytes of the pieces
/// taken.
template <class Listing, class Full>
[[gnu::always_inline]] inline bool next_record(sys::piece_walk& walk, std::size_t& taken, lister_state& s,
                                               Listing& out, Full full) {
    using lister_detail::first_bytes;
    for (sys::found_piece p; !full() && walk.next(p);) {
        taken += p.used;
        const char* line = p.at;
        // An empty piece's first byte is the carriage return or line feed
        // after it, no record letter.
        char c = line[0];
        unsigned char kind = first_bytes.kind[static_cast<unsigned char>(c)];
        if (kind == first_bytes.BLANK) [[unlikely]] {
            std::size_t k = 1;
            while (k < p.len && (line[k] == ' ' || line[k] == '\t')) ++k;
            c = k < p.len ? line[k] : '\0';
            kind = first_bytes.kind[static_cast<unsigned char>(c)];
        }
        if (kind != first_bytes.RECORD) continue;
        if (c == 'S' && p.newline && read_simple_symbol(line, p.len, s)) {
            if constexpr (lister_detail::is_partial<Listing>) s.unknown &= ~unsigned{FIELD_NAME | FIELD_DEF | FIELD_VALUE};
            out.symbol(s, type_letter(s));
            continue;
        }
        if (p.len < 64) std::memcpy(ib, line, 64);
        else std::memcpy(ib, line, p.len);
        ib[p.len] = '\0';
        return true;
    }
    return false;
}

}  // namespace velnm
