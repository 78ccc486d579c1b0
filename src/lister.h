// The lister's reading of one record line: what an area, heading or symbol
// record does to the fields carried from line to line, and what it hands to
// the listing. The same code reads every line, with one thread into a
// listing on standard output, and in each worker of the parallel listing,
// where the fields start unknown and a listing that is `partial` keeps
// track of the ones no line of its segment has set yet.
#pragma once

#include <cstdint>
#include <cstring>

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

// True when the zero-terminated `name` is `literal`: its bytes and its
// terminating zero compared at once.
template <std::size_t N>
bool is_name(const char* name, const char (&literal)[N]) {
    return std::memcmp(name, literal, N) == 0;
}

template <class Listing>
constexpr bool is_partial = requires { requires Listing::partial; };

// True when the listing wants to know of each area record whose name is
// read (the sizes of -S do).
template <class Listing>
constexpr bool wants_areas = requires(Listing& out, const lister_state& s) { out.area(s); };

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

}  // namespace velnm
