#include "listing.h"

namespace velnm {

namespace {

using listing_detail::put;

// The value in `digits` lower-case hexadecimal digits (4 or 8), its low bits.
char* put_hex(char* p, std::uint32_t value, int digits) {
    using listing_detail::hexpairs;
    for (int shift = (digits - 2) * 4; shift >= 0; shift -= 8) {
        std::memcpy(p, &hexpairs[2 * ((value >> shift) & 0xff)], 2);
        p += 2;
    }
    return p;
}

// "FILE:" or "FILE:HEADING:", as the default and the names-only formats
// start a line.
char* put_colon_prefix(char* p, const line_origin& o) {
    p = put(p, o.file);
    *p++ = ':';
    if (o.has_heading) {
        p = put(p, o.heading);
        *p++ = ':';
    }
    return p;
}

// "FILE: " or "FILE[HEADING]: ", the prefix of the POSIX form.
char* put_posix_prefix(char* p, const line_origin& o) {
    p = put(p, o.file);
    if (o.has_heading) {
        *p++ = '[';
        p = put(p, o.heading);
        *p++ = ']';
    }
    *p++ = ':';
    *p++ = ' ';
    return p;
}

}  // namespace

std::size_t line_prefix_bound(const line_origin& origin) { return origin.file.size() + origin.heading.size() + 4; }

char* print_line_prefix(char* p, format form, const line_origin& origin) {
    return form == format::posix ? put_posix_prefix(p, origin) : put_colon_prefix(p, origin);
}

char* print_symbol_body(char* p, format form, const symbol_fields& f) {
    return listing_detail::put_symbol_body<listing_detail::name_place::anywhere>(p, form, f);
}

char* print_symbol_line(char* p, format form, const line_origin* origin, const symbol_fields& f) {
    if (origin != nullptr) p = print_line_prefix(p, form, *origin);
    return print_symbol_body(p, form, f);
}

// The line without a size, and the size put in: after the value in the
// default form, at the end in the POSIX form.
char* print_sized_symbol_line(char* p, format form, const line_origin* origin, const symbol_fields& f,
                              std::uint32_t size) {
    if (origin != nullptr) p = print_line_prefix(p, form, *origin);
    char* end = print_symbol_body(p, form, f);
    bool defined = f.type != 'U';
    if (form == format::posix && defined) {
        end[-1] = ' ';
        end = put_hex(end, size, 8);
        *end++ = '\n';
    } else if (form == format::bsd) {
        // "VVVV T NAME" becomes "VVVV SSSS T NAME".
        std::memmove(p + 10, p + 5, static_cast<std::size_t>(end - (p + 5)));
        if (defined) put_hex(p + 5, size, 4);
        else std::memset(p + 5, ' ', 4);
        p[9] = ' ';
        end += 5;
    }
    return end;
}

char* print_heading_line(char* p, std::string_view heading) {
    *p++ = '\n';
    p = put(p, heading);
    *p++ = ':';
    *p++ = '\n';
    return p;
}

}  // namespace velnm
