/*
 * Writes and reads back the byte records passed between workers and the writer. Writers store a
 * mark byte and a kind byte, then the fields, and give the byte after the record, so records can
 * be laid end to end. Readers skip those two bytes and walk the fields in the same order, with no
 * padding or overall length, so a change to one side must be matched in the other. No function is
 * told how much room is left; the caller must provide it.
 */
#include "parallel/records.h"

#include <cstring>

#include "lister.h"

namespace velnm::parallel {

namespace {

char* put_byte(char* p, unsigned v) {
    *p++ = static_cast<char>(v);
    return p;
}
unsigned get_byte(const char*& p) { return static_cast<unsigned char>(*p++); }

// Four bytes, lowest first, whatever the machine's order.
char* put_u32(char* p, std::uint32_t v) {
    // 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(v >> (8 * i));
    return p;
}
std::uint32_t get_u32(const char*& p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(*p++)} << (8 * i);
    return v;
}

// Bytes after their length in one byte (at most 255) or four.
char* put_short_text(char* p, std::string_view s) {
    // Only the low eight bits of the size are kept: 300 would be stored as 44 and the reader would
    // lose its place, so callers must stay within 255.
    p = put_byte(p, static_cast<unsigned>(s.size()));
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}
// The view points into the record itself, so it lasts only as long as that buffer.
std::string_view get_short_text(const char*& p) {
    std::size_t n = get_byte(p);
    std::string_view s(p, n);
    p += n;
    return s;
}

char* start(char* p, record_kind k) {
    *p++ = RECORD_MARK;
    return put_byte(p, static_cast<unsigned>(k));
}

}  // namespace

char* put_hole(char* p, const hole& h) {
    p = start(p, record_kind::hole);
    p = put_byte(p, h.lacks);
    p = put_u32(p, h.value);
    *p++ = h.defchar;
    *p++ = h.area_letter;
    // The bits in `lacks`, already written, tell the reader which of the optional texts follow.
    if ((h.lacks & FIELD_NAME) == 0) p = put_short_text(p, h.name);
    if ((h.lacks & LACKS_PREFIX) == 0) {
        p = put_byte(p, h.has_heading ? 1 : 0);
        if (h.has_heading) p = put_short_text(p, h.heading);
    }
    return p;
}

const char* get_hole(const char* p, hole& h) {
    p += 2;
    h.lacks = get_byte(p);
    h.value = get_u32(p);
    h.defchar = *p++;
    h.area_letter = *p++;
    // Cleared first, so that a reused `h` keeps no text from an earlier record.
    h.name = {};
    h.has_heading = false;
    h.heading = {};
    if ((h.lacks & FIELD_NAME) == 0) h.name = get_short_text(p);
    if ((h.lacks & LACKS_PREFIX) == 0) {
        h.has_heading = get_byte(p) != 0;
        if (h.has_heading) h.heading = get_short_text(p);
    }
    return p;
}

char* put_segment_end(char* p, const lister_state& s, prefix_heading prefix) {
    unsigned known = ~s.unknown & FIELD_ALL;
    p = start(p, record_kind::segment_end);
    p = put_byte(p, known);
    // 3 means a heading is known to exist, 1 that there is known to be none, 0 that nothing was
    // learnt.
    p = put_byte(p, (prefix.known ? 1u : 0u) | (prefix.has ? 2u : 0u));
    if (known & FIELD_HEAD) {
        std::memcpy(p, s.headname, NCPS);
        p += NCPS;
    }
    if (known & FIELD_AREA) {
        p = put_short_text(p, {s.areaname, std::strlen(s.areaname)});
        *p++ = s.area_letter;
    }
    if (known & FIELD_NAME) p = put_short_text(p, {s.symname, s.symlen});
    if (known & FIELD_DEF) *p++ = s.defchar;
    if (known & FIELD_VALUE) p = put_u32(p, s.value);
    return p;
}

// Fields the segment did not set keep their values in `s`, so segment ends must be taken in input
// order.
const char* take_segment_end(const char* p, lister_state& s, prefix_heading& prefix) {
    p += 2;
    unsigned known = get_byte(p);
    unsigned pre = get_byte(p);
    if (pre & 1) prefix = {true, (pre & 2) != 0};
    if (known & FIELD_HEAD) {
        std::memcpy(s.headname, p, NCPS);
        p += NCPS;
    }
    if (known & FIELD_AREA) {
        std::string_view area = get_short_text(p);
        std::memcpy(s.areaname, area.data(), area.size());
        // The record holds no terminator, so it is put back here.
        s.areaname[area.size()] = '\0';
        s.area_letter = *p++;
    }
    if (known & FIELD_NAME) {
        std::string_view name = get_short_text(p);
        std::memcpy(s.symname, name.data(), name.size());
        s.symname[name.size()] = '\0';
        s.symlen = name.size();
    }
    if (known & FIELD_DEF) s.defchar = *p++;
    if (known & FIELD_VALUE) s.value = get_u32(p);
    return p;
}

char* put_input_start(char* p, std::string_view name, record_kind kind) {
    p = start(p, kind);
    // 300 fits here, as 2C 01 00 00, where a one-byte length could not hold it.
    p = put_u32(p, static_cast<std::uint32_t>(name.size()));
    std::memcpy(p, name.data(), name.size());
    return p + name.size();
}

const char* get_input_start(const char* p, std::string_view& name) {
    p += 2;
    std::size_t n = get_u32(p);
    name = {p, n};
    return p + n;
}

char* put_collected(char* p, record_kind kind, const collected& c) {
    p = start(p, kind);
    if (kind == record_kind::heading) return put_short_text(p, c.heading);
    if (kind == record_kind::symbol) {
        *p++ = c.type;
        // 0x12345 leaves 45 23, read back as 0x2345; the whole symbol record is 2 + 1 + 2 + 4 = 9
        // bytes.
        p = put_byte(p, c.value & 0xff);
        p = put_byte(p, c.value >> 8 & 0xff);
    } else {
        *p++ = static_cast<char>(c.value_known);
        p = put_u32(p, c.value);
    }
    return put_u32(p, c.name);
}

// `at` is the record's end less COLLECTED_NAME_SIZE.
void put_collected_name(char* at, std::uint32_t name) { put_u32(at, name); }

// Not for symbol records, whose value takes two bytes instead of four.
const char* get_collected(const char* p, collected& c) {
    auto kind = kind_at(p);
    c = {};
    p += 2;
    if (kind == record_kind::heading) {
        c.heading = get_short_text(p);
        return p;
    }
    c.value_known = *p++ != 0;
    c.value = get_u32(p);
    c.name = get_u32(p);
    return p;
}

}  // namespace velnm::parallel
