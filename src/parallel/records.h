// The records a worker leaves in its output among the lines it could print
// itself: a symbol line that lacks fields from before its segment (a hole),
// the end of a segment with what it leaves to the lines after it, and the
// start of an input. A run that collects rather than prints (the reports)
// has no lines: each heading, symbol and area record is a record of its
// own. The writer reads them back in order. Each record is written and
// read here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sys/byteorder.h"
#include "velnm.h"

namespace velnm::parallel {

/// Every record begins with this byte, which no listing line holds (names
/// and headings end at a zero byte).
constexpr char RECORD_MARK = '\0';

enum class record_kind : unsigned char {
    hole = 1,
    segment_end = 2,
    input_start = 3,
    member_start = 4,  // an input_start of an archive's member
    heading = 5,
    symbol = 6,
    area = 7,
};

/// A bit of hole::lacks beside the FIELD_ bits: the line's file-name prefix
/// needs the heading of its input from before its segment.
constexpr unsigned LACKS_PREFIX = 64;

/// What the -A prefix knows of the heading: whether a heading record of the
/// input being read came before, once a segment has seen the input start or
/// a heading.
struct prefix_heading {
    bool known = false;
    bool has = false;
};

/// A symbol line that takes fields from the state before its segment.
struct hole {
    unsigned lacks;       // FIELD_ bits and LACKS_PREFIX
    std::uint32_t value;  // the fields the line knows itself
    char defchar;
    char area_letter;
    std::string_view name;     // unless it lacks the name
    bool has_heading;          // unless it lacks the prefix
    std::string_view heading;  // when it has one
};

/// The most bytes a hole takes.
constexpr std::size_t HOLE_MAX = 16 + NINPUT + NCPS;
/// The most bytes the end of a segment takes.
constexpr std::size_t SEGMENT_END_MAX = 16 + NCPS + 2 * NINPUT;
/// The most bytes the start of an input named by `len` bytes takes.
constexpr std::size_t input_start_size(std::size_t len) { return 8 + len; }

/// The record kind at `p`, which holds RECORD_MARK.
inline record_kind kind_at(const char* p) { return static_cast<record_kind>(p[1]); }

char* put_hole(char* p, const hole& h);
/// Reads the hole at `p`; gives the byte after it.
const char* get_hole(const char* p, hole& h);

/// The end of a segment: the fields of `s` that its lines set, and what it
/// learnt of the prefix's heading.
char* put_segment_end(char* p, const lister_state& s, prefix_heading prefix);
/// Takes into `s` every field the segment end at `p` knows and into
/// `prefix` what it knows of the prefix (the heading itself is s.headname);
/// gives the byte after it.
const char* take_segment_end(const char* p, lister_state& s, prefix_heading& prefix);

/// The start of the input named `name`; `kind` input_start, or member_start
/// for a member of an archive.
char* put_input_start(char* p, std::string_view name, record_kind kind = record_kind::input_start);
const char* get_input_start(const char* p, std::string_view& name);

/// A record as a collecting run passes it on: a heading's name; a symbol's
/// name (its index among the run's names), the low 16 bits of its value
/// (all that a report shows) and type letter; an area's name and size,
/// which without `value_known` is the value from before the segment.
struct collected {
    std::string_view heading;
    std::uint32_t name = 0;
    std::uint32_t value = 0;
    char type = 0;
    bool value_known = true;
};
char* put_collected(char* p, record_kind kind, const collected& c);
/// A symbol's or area's record ends in its name's index, of this many
/// bytes, which may be put in after the record is written.
constexpr std::size_t COLLECTED_NAME_SIZE = 4;
void put_collected_name(char* at, std::uint32_t name);
/// Reads the symbol record at `p` (of kind record_kind::symbol); gives the
/// byte after it. Most records are these: the writer reads them here.
inline const char* get_collected_symbol(const char* p, std::uint32_t& name, std::uint32_t& value, char& type) {
    type = p[2];
    value = static_cast<unsigned char>(p[3]) | static_cast<unsigned>(static_cast<unsigned char>(p[4])) << 8;
    name = sys::load_le32(p + 5);
    return p + 9;
}
/// Reads the heading or area record at `p`; gives the byte after it.
const char* get_collected(const char* p, collected& c);

}  // namespace velnm::parallel
