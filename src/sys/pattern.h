// Matching a line against a record pattern such as "S %s %cef%x", element
// by element from the first character of the line:
//   - a white-space character of the pattern skips any run of white space
//     (tab, line feed, vertical tab, form feed, carriage return, blank),
//     also an empty one;
//   - any other plain character must equal the next character of the line;
//   - %s skips white space and takes a word of one or more characters up to
//     the next white space or the end of the line;
//   - %c takes the next character, whatever it is;
//   - %x skips white space and takes a hexadecimal number: an optional sign,
//     an optional "0x" or "0X", the digits, modulo 2^32 (negated after "-");
//     the prefix alone gives 0, a lone sign or no digit gives no number.
// Matching stops at the first element that fails or needs a character past
// the end of the line; only the fields before it are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace velnm::sys {

/// Where one conversion of a pattern stores what it reads.
struct scan_arg {
    enum kind { name, character, number } what;
    char* text;             // name: the field; character: the character
    std::size_t size;       // name: the field's size, terminating zero included
    std::uint32_t* value;   // number
};

/// A name field; a word too long for it is consumed whole and cut to fit.
template <std::size_t N>
scan_arg as_name(char (&field)[N]) {
    return {scan_arg::name, field, N, nullptr};
}
inline scan_arg as_char(char* c) { return {scan_arg::character, c, 1, nullptr}; }
inline scan_arg as_hex(std::uint32_t* v) { return {scan_arg::number, nullptr, 0, v}; }

/// Matches the zero-terminated `line` against `pattern`, storing into
/// `args` in order; gives the number of fields stored.
int scan(const char* line, const char* pattern, std::initializer_list<scan_arg> args);

}  // namespace velnm::sys
