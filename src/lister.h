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
// (look further), a carriage return (which raw text drops: look at the
// line read's line), or anything else (no record).
struct first_byte_table {
    enum : unsigned char { OTHER, BLANK, RECORD, RETURN };
    unsigned char kind[256];
};
constexpr first_byte_table make_first_byte_table() {
    first_byte_table t{};
    t.kind[static_cast<unsigned char>(' ')] = t.kind[static_cast<unsigned char>('\t')] = first_byte_table::BLANK;
    for (char c : {'A', 'L', 'S'}) t.kind[static_cast<unsigned char>(c)] = first_byte_table::RECORD;
    t.kind[static_cast<unsigned char>('\r')] = first_byte_table::RETURN;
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

// A select, which compilers make a conditional move: whether a symbol is
// defined follows no pattern a branch could learn.
inline char type_letter(const lister_state& s) {
    const char area = s.area_letter;
#if defined(__GNUC__) && !defined(__clang__)
    const bool defined = __builtin_expect_with_probability(s.defchar == 'D', 1, 0.5);
#else
    const bool defined = s.defchar == 'D';
#endif
    return defined ? area : 'U';
}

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

// The place of the first byte below 0x21 among the 32 at `p`, or 32 when
// none is: one test for the name of nearly every symbol, whatever its
// length. The rule it is held to is the byte-by-byte one.
inline unsigned first_low_byte_plain(const char* p) {
    unsigned i = 0;
    while (i < 32 && static_cast<unsigned char>(p[i]) >= 0x21) ++i;
    return i;
}
inline unsigned first_low_byte(const char* p) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    auto low = [&](const char* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)));
    };
    const std::uint64_t m = low(p) | std::uint64_t{low(p + 16)} << 16 | std::uint64_t{1} << 32;
    return static_cast<unsigned>(__builtin_ctzll(m));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    // Four bits for each byte, narrowed from its compare.
    auto low = [](const char* q) {
        const uint8x16_t c = vcleq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(q)), vdupq_n_u8(0x20));
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(c), 4)), 0);
    };
    const std::uint64_t first = low(p);
    if (first != 0) return static_cast<unsigned>(__builtin_ctzll(first)) >> 2;
    const std::uint64_t second = low(p + 16);
    return second != 0 ? 16 + (static_cast<unsigned>(__builtin_ctzll(second)) >> 2) : 32;
#else
    for (unsigned i = 0; i < 32; i += 8)
        if (const std::uint64_t low = sys::low_bytes(sys::load_le64(p + i)); low != 0)
            return i + (static_cast<unsigned>(__builtin_ctzll(low)) >> 3);
    return 32;
#endif
}

// Where a record's name that begins at line[2] ends: at its first byte
// below 0x21 (the byte after the line at the latest), 32 bytes at once.
inline std::size_t end_of_name(const char* line) {
    std::size_t k = 2 + first_low_byte(line + 2);
    if (k == 34) [[unlikely]] {
        std::uint64_t low;
        while ((low = sys::low_bytes(sys::load_le64(line + k))) == 0) k += 8;
        k += static_cast<std::size_t>(__builtin_ctzll(low)) >> 3;
    }
    return k;
}

}  // namespace lister_detail

/// A symbol record in the form nearly every object file writes it, as it
/// lies in its line: what store_simple_symbol stores, before it is stored.
struct simple_symbol {
    const char* name;
    std::size_t namelen;
    char defchar;
    const char* digits;  // the value's hexadecimal digits
    unsigned ndigits;    // how many: 1 to 7, or 8 for eight or more
    const char* limit;   // the digits after the eighth may be read up to here
};

/// When line[0..len), a piece that a line feed ended (the byte after it
/// below 0x21), is a symbol record in its simple form, finds its parts
/// and gives true; else gives false. The form: "S", a blank, a name of
/// bytes above 0x20, a blank, a definition character above 0x20, "ef"
/// and a hexadecimal digit (not the "0x" of a prefix), anything after the
/// digits. 32 bytes past the name and 8 past the value's digits are read.
inline bool find_simple_symbol(const char* line, std::size_t len, simple_symbol& r) {
    // The byte after the line, a carriage return or a line feed, fails
    // every test below: each that holds holds inside the line.
    if (line[0] != 'S' || line[1] != ' ') return false;
    const std::size_t k = lister_detail::end_of_name(line);
    // A blank, the definition character, "ef", then a digit that does not
    // begin a prefix (which the general read takes).
    const std::uint64_t fields = sys::load_le64(line + k);
    constexpr std::uint64_t blank_ef = ' ' | 'e' << 16 | std::uint64_t{'f'} << 24;
    if (k == 2 || (fields & 0xffff00ff) != blank_ef || ((fields >> 8) & 0xff) <= ' ') return false;
    const char* digits = line + k + 4;
    const std::uint64_t w = sys::load_le64(digits);
    if (((w | 0x2000) & 0xffff) == ('0' | 'x' << 8)) return false;
    const unsigned n = sys::hex_digits(w);
    if (n == 0) return false;
    r = {line + 2, k - 2, line[k + 1], digits, n, line + len + 8};
    return true;
}

/// Stores the name and the definition character of `r` as list_record
/// would read its line.
inline void store_simple_name(lister_state& s, const simple_symbol& r) {
    const std::size_t n = r.namelen;
    if (n < 32) {
        lister_detail::put_short_name(s.symname, r.name, n);
    } else {
        std::memcpy(s.symname, r.name, n);
        s.symname[n] = '\0';
    }
    s.symlen = n;
    s.defchar = r.defchar;
}

/// Stores the fields of `r` as list_record would read its line.
inline void store_simple_symbol(lister_state& s, const simple_symbol& r) {
    std::uint32_t value = 0;
    sys::hex_word(sys::load_le64(r.digits), value);
    if (r.ndigits == 8) sys::hex_run(r.digits + 8, r.limit, value);
    store_simple_name(s, r);
    s.value = value;
}

/// Stores the fields of the simple symbol record at `line` that was printed
/// where it lies (its value of fewer than eight digits, its name of
/// `namelen` bytes), once a run of them printed so ends: its name and
/// definition character, and its value unless `with_value` is false (a
/// record read since has replaced it). Once a run, so out of line.
[[gnu::noinline]] inline void store_printed_symbol(const char* line, std::size_t namelen, bool with_value,
                                                   lister_state& s) {
    // The parts lie where find_simple_symbol found them: the name at 2,
    // the definition character after a blank, the digits after "ef".
    const char* digits = line + namelen + 6;
    store_simple_name(s, simple_symbol{line + 2, namelen, line[namelen + 3], digits, 0, nullptr});
    if (with_value) {
        std::uint32_t value = 0;
        sys::hex_word(sys::load_le64(digits), value);
        s.value = value;
    }
}

/// When line[0..len), a piece that a line feed ended, is an area record
/// in the form nearly every object file writes it, reads it in place as
/// list_record would and gives true; else gives false and sets nothing.
/// The form: "A", a blank, a name of bytes above 0x20, " size " and a
/// hexadecimal digit (not the "0x" of a prefix); what follows the size's
/// digits, the flags among it, sets nothing. Out of line: one line in
/// twenty or so is an area record.
[[gnu::noinline]] inline bool read_simple_area(const char* line, std::size_t len, lister_state& s) {
    if (line[0] != 'A' || line[1] != ' ') return false;
    const std::size_t k = lister_detail::end_of_name(line);
    constexpr std::uint64_t size_word = 0x20657a697320ull;  // " size ", its first byte lowest
    if (k == 2 || (sys::load_le64(line + k) & 0xffffffffffffull) != size_word) return false;
    const char* digits = line + k + 6;
    const std::uint64_t w = sys::load_le64(digits);
    if (((w | 0x2000) & 0xffff) == ('0' | 'x' << 8)) return false;
    std::uint32_t value = 0;
    const unsigned n = sys::hex_word(w, value);
    if (n == 0) return false;
    if (n == 8) sys::hex_run(digits + 8, line + len + 8, value);
    const std::size_t namelen = k - 2;
    if (namelen < 32) {
        lister_detail::put_short_name(s.areaname, line + 2, namelen);
    } else {
        std::memcpy(s.areaname, line + 2, namelen);
        s.areaname[namelen] = '\0';
    }
    s.value = value;
    find_area_letter(s);
    return true;
}

/// When line[0..len), a piece that a line feed ended, is a heading record
/// in the form every object file writes it ("L0", a blank, then the name
/// from a byte above 0x20), reads it in place as list_record would and
/// gives true; else gives false and sets nothing. The name is its first
/// byte and the name characters after it, at most NCPS bytes kept, the rest
/// of the field zeros. Out of line: one line in a hundred or so.
[[gnu::noinline]] inline bool read_simple_heading(const char* line, std::size_t len, lister_state& s) {
    if (len < 4 || line[0] != 'L' || line[1] != '0' || line[2] != ' ' ||
        static_cast<unsigned char>(line[3]) <= ' ')
        return false;
    char id[NCPS] = {line[3]};
    std::size_t n = 1;
    // The byte after the line, a carriage return or a line feed, ends the
    // name: no name character lies past the line.
    for (const char* c = line + 4; is_name_char(static_cast<signed char>(*c)); ++c)
        if (n < NCPS) id[n++] = *c;
    std::memcpy(s.headname, id, NCPS);
    return true;
}

namespace lister_detail {

// True when the listing prints a simple symbol record from where it lies
// (`out.simple_symbol(r, type)`), before its fields are stored.
template <class Listing>
constexpr bool prints_in_place = requires(Listing& out, const simple_symbol& r) { out.simple_symbol(r, 'T'); };

}  // namespace lister_detail

/// Takes the pieces of `walk` one after another, as list_record reads
/// them from the line buffer: a piece whose first byte that is neither a
/// blank nor a tab is not a record letter is passed over, a simple symbol
/// or area record is read where it lies, and any other record is copied
/// into the line buffer for list_record: true. False once the walk ends,
/// or `full()` says before a piece that the listing has no room left.
/// `taken` is then the walk's taken(). A listing that prints simple symbol
/// records from where they lie has the fields of only the last of a run of
/// them stored, before the call returns.
template <class Listing, class Full>
[[gnu::always_inline]] inline bool next_record(sys::piece_walk& walk, std::size_t& taken, lister_state& s,
                                               Listing& out, Full full) {
    using lister_detail::first_bytes;
    constexpr bool in_place = lister_detail::prints_in_place<Listing>;
    constexpr bool partial = lister_detail::is_partial<Listing>;
    auto passes = [](char c) { return first_bytes.kind[static_cast<unsigned char>(c)] == first_bytes.OTHER; };
    // The last simple symbol record printed where it lies and the length
    // of its name, which places its other fields: stored once the run of
    // them ends.
    const char* unstored = nullptr;
    std::size_t unstored_namelen = 0;
    auto store_unstored = [&] {
        if (unstored != nullptr) {
            store_printed_symbol(unstored, unstored_namelen, true, s);
            if constexpr (partial) s.unknown &= ~unsigned{FIELD_NAME | FIELD_VALUE};
        }
        unstored = nullptr;
    };
    // Whether the line whose definition character is now set may be printed
    // where it lies: a listing from an unknown state prints it so only in
    // the plain form, when its type letter needs no field still unknown.
    auto may_print_in_place = [&] {
        if constexpr (!partial || !in_place) {
            return true;
        } else {
            s.unknown &= ~unsigned{FIELD_DEF};
            return out.plain && (s.unknown & symbol_needs(s)) == (s.unknown & unsigned{FIELD_NAME | FIELD_VALUE});
        }
    };
    bool record = false;
    // Text ("T") and relocation ("R") lines are most of an object file's
    // lines: runs of chunks that hold only them are passed over whole.
    for (sys::found_piece p; !full() && walk.next_unpassed<'T', 'R'>(p, passes);) {
        const char* line = p.at;
        // A simple symbol record, the most common piece given, is looked
        // for first: its test begins with the line's first two bytes.
        simple_symbol r;
        if (p.newline && find_simple_symbol(line, p.len, r)) {
            // A value of eight digits or more is left to the line buffer.
            if (in_place && r.ndigits < 8) {
                s.defchar = r.defchar;
                if (may_print_in_place()) {
                    if constexpr (in_place) out.simple_symbol(r, type_letter(s));
                    unstored = line;
                    unstored_namelen = r.namelen;
                    continue;
                }
                unstored = nullptr;  // the fields stored now are all that line's
            }
            if (!in_place || r.ndigits < 8) {
                store_simple_symbol(s, r);
                if constexpr (partial) s.unknown &= ~unsigned{FIELD_NAME | FIELD_DEF | FIELD_VALUE};
                out.symbol(s, type_letter(s));
                continue;
            }
        }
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
        if (c == 'A' && p.newline && read_simple_area(line, p.len, s)) {
            // The area's size has taken the place of the value: of the
            // symbol line printed last only its name is left to store.
            if (unstored != nullptr) {
                store_printed_symbol(unstored, unstored_namelen, false, s);
                if constexpr (partial) s.unknown &= ~unsigned{FIELD_NAME};
                unstored = nullptr;
            }
            if constexpr (partial) s.unknown &= ~unsigned{FIELD_AREA | FIELD_VALUE};
            if constexpr (lister_detail::wants_areas<Listing>) out.area(s);
            continue;
        }
        store_unstored();  // before the record changes any field
        if (c == 'L' && p.newline && read_simple_heading(line, p.len, s)) {
            if constexpr (partial) s.unknown &= ~unsigned{FIELD_HEAD};
            out.heading(s);
            continue;
        }
        if (p.len < 64) std::memcpy(ib, line, 64);
        else std::memcpy(ib, line, p.len);
        ib[p.len] = '\0';
        record = true;
        break;
    }
    store_unstored();
    taken = walk.taken();
    return record;
}

}  // namespace velnm
