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
//
// The pattern is a template argument, so each pattern compiles into its own
// straight-line matcher: records are matched by the million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "sys/byteorder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velnm::sys {

/// A pattern given as a template argument: scan<"A %s size %x">(...).
template <std::size_t N>
struct pattern_text {
    char text[N];
    constexpr pattern_text(const char (&p)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = p[i];
    }
};

/// The field of a %s: a word too long for it is consumed whole and cut.
/// When `length` is given, the length stored goes there too.
struct name_field {
    char* text;
    std::size_t size;  // terminating zero included
    std::size_t* length;
};
template <std::size_t N>
name_field as_name(char (&field)[N], std::size_t* length = nullptr) {
    return {field, N, length};
}

namespace pattern_detail {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Per byte: whether it is white space, whether it ends a word (white space
// or the end of the line), and its value as a hexadecimal digit (-1: none).
struct byte_table {
    enum : unsigned char { SPACE = 1, ENDS_WORD = 2 };
    unsigned char cls[256];
    signed char hex[256];
};

constexpr byte_table make_byte_table() {
    byte_table t{};
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        t.cls[b] = is_space(c) ? byte_table::SPACE | byte_table::ENDS_WORD : b == 0 ? byte_table::ENDS_WORD : 0;
        t.hex[b] = b >= '0' && b <= '9' ? static_cast<signed char>(b - '0')
                   : b >= 'a' && b <= 'f' ? static_cast<signed char>(b - 'a' + 10)
                   : b >= 'A' && b <= 'F' ? static_cast<signed char>(b - 'A' + 10)
                                          : -1;
    }
    return t;
}

inline constexpr byte_table bytes = make_byte_table();

inline unsigned char cls(const char* s) { return bytes.cls[static_cast<unsigned char>(*s)]; }

inline const char* skip_space(const char* s) {
    while (cls(s) & byte_table::SPACE) ++s;
    return s;
}

}  // namespace pattern_detail

// The word-wide reads of digits and names, which the lister's fast read of
// a symbol line shares with the pattern.

/// The run of hexadecimal digits at `s` one byte at a time: the position
/// after it, and in `value` the run's value modulo 2^32 taken on from the
/// value before it. The rule the word-wide read is held to.
inline const char* hex_run_plain(const char* s, std::uint32_t& value) {
    for (int d; (d = pattern_detail::bytes.hex[static_cast<unsigned char>(*s)]) >= 0; ++s) value = value * 16 + static_cast<std::uint32_t>(d);
    return s;
}

namespace hex_detail {

constexpr std::uint64_t ones = 0x0101010101010101ull;

// 0x80 in each byte of `w` that is a letter "a" to "f" in either case.
inline std::uint64_t hex_letters(std::uint64_t w) {
    // Each byte is compared as 7 bits, so that no sum carries into the next
    // byte; the bytes of 0x80 or more are struck out by the caller.
    const std::uint64_t l = (w & (ones * 0x7f)) | (ones * 0x20);  // "A" to "F" as "a" to "f"
    return (l + ones * (0x80 - 'a')) & ~(l + ones * (0x80 - 'f' - 1)) & ones * 0x80;
}

// How many of the 8 bytes of `w` are hexadecimal digits before the first
// that is none, given the mask of its letters.
inline unsigned hex_count(std::uint64_t w, std::uint64_t letters) {
    const std::uint64_t h = w & (ones * 0x7f);
    const std::uint64_t digit = (h + ones * (0x80 - '0')) & ~(h + ones * (0x80 - '9' - 1));
    const std::uint64_t none = (~(digit | letters) | w) & (ones * 0x80);
    return none == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(none)) >> 3;
}

}  // namespace hex_detail

/// How many of the 8 bytes of `w` (the first byte lowest) are hexadecimal
/// digits before the first byte that is none. No branch on any byte: with
/// SSE2 the bytes are compared as a vector, a few operations on constants
/// kept in registers, else as the bytes of a word.
inline unsigned hex_digits(std::uint64_t w) {
#if defined(__SSE2__) && defined(__x86_64__)
    // A byte is a digit when it lies at most 9 above "0", a letter when,
    // with 0x20 set (lower case), at most 5 above "a": an unsigned minimum
    // equal to the difference tells.
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(w));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    // The 8 bytes above the word's are none, so the count stops at 8.
    const auto hex = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
    return static_cast<unsigned>(__builtin_ctz(~hex));
#else
    return hex_detail::hex_count(w, hex_detail::hex_letters(w));
#endif
}

/// The hexadecimal digits among the 8 bytes of `w` (the first byte
/// lowest): how many stand before the first byte that is none, and their
/// value. No branch on any byte.
inline unsigned hex_word(std::uint64_t w, std::uint32_t& digits_value) {
    using hex_detail::ones;
    const std::uint64_t letter = hex_detail::hex_letters(w);
    const unsigned n = hex_detail::hex_count(w, letter);
    if (n == 0) return 0;
    // The digits' values, the last of the n in the lowest byte, then packed
    // by halves: byte k holds the digit worth 16^k.
    std::uint64_t t = __builtin_bswap64((w & (ones * 0x0f)) + (letter >> 7) * 9) >> (8 * (8 - n));
    t = (t | t >> 4) & 0x00ff00ff00ff00ffull;
    t = (t | t >> 8) & 0x0000ffff0000ffffull;
    t = (t | t >> 16) & 0xffffffffull;
    digits_value = static_cast<std::uint32_t>(t);
    return n;
}

/// hex_run_plain's run eight bytes at a time while they lie before
/// `limit`, the rest one at a time.
inline const char* hex_run(const char* s, const char* limit, std::uint32_t& value) {
    while (s + 8 <= limit) {
        std::uint32_t v = 0;
        unsigned n = hex_word(load_le64(s), v);
        if (n == 8) {
            value = v;  // the eight digits' 32 bits are all the value keeps
            s += 8;
            continue;
        }
        if (n > 0) value = value << (4 * n) | v;
        return s + n;
    }
    return hex_run_plain(s, value);
}

/// Bytes of an 8-byte word below 0x21 (white space, the end of the line and
/// the other control codes): the lowest flagged byte is the lowest such byte.
/// A borrow only runs towards the higher bytes, so a byte above the lowest
/// hit may be flagged too; only the lowest one counts.
inline std::uint64_t low_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return (w - ones * 0x21) & ~w & (ones * 0x80);
}

namespace pattern_detail {

// Each reader takes its element at `s` and gives the position after it, or
// null when the element fails.

// A name is read eight bytes at a time while the line buffer (up to
// `limit`) and the field both have room for a whole word, up to its first
// byte below 0x21; the rest, if any, byte by byte. The word is loaded with
// its first byte lowest, whatever the machine's order, so the lowest hit
// is the first byte in the line. Bytes stored past the name are overwritten
// by its terminating zero or lie behind it.
inline const char* read(const char* s, const char* limit, name_field f) {
    s = skip_space(s);
    if (cls(s) & byte_table::ENDS_WORD) return nullptr;
    std::size_t n = 0;
    while (s + 8 <= limit && n + 8 <= f.size) {
        std::uint64_t low = low_bytes(load_le64(s));
        std::memcpy(f.text + n, s, 8);  // after the load, so that one load serves both
        if (low == 0) {
            s += 8;
            n += 8;
            continue;
        }
        auto k = static_cast<std::size_t>(__builtin_ctzll(low) >> 3);
        s += k;
        n += k;
        break;  // the name ends here, or goes on past a control code
    }
    for (const std::size_t room = f.size - 1; !(cls(s) & byte_table::ENDS_WORD); ++s)
        if (n < room) f.text[n++] = *s;
    f.text[n] = '\0';
    if (f.length != nullptr) *f.length = n;
    return s;
}

inline const char* read(const char* s, const char*, char* c) {
    if (*s == '\0') return nullptr;
    *c = *s;
    return s + 1;
}

inline const char* read(const char* s, const char*, std::uint32_t* value) {
    s = skip_space(s);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    bool prefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (prefix) s += 2;
    const char* digits = s;
    std::uint32_t v = 0;
    // Most numbers are read where their lines lie (hex_run); the lines
    // that come here are few, and a byte at a time keeps this small.
    s = hex_run_plain(s, v);
    if (s == digits && !prefix) return nullptr;
    *value = negative ? 0u - v : v;
    return s;
}

template <char Conv, typename Arg>
constexpr bool fits() {
    return (Conv == 's' && std::is_same_v<Arg, name_field>) || (Conv == 'c' && std::is_same_v<Arg, char*>) ||
           (Conv == 'x' && std::is_same_v<Arg, std::uint32_t*>);
}

// Matches element I of the pattern on, with argument A next.
template <pattern_text P, std::size_t I, std::size_t A, typename Args>
inline int match(const char* s, const char* limit, int stored, const Args& args) {
    constexpr char c = P.text[I];
    if constexpr (c == '\0') {
        static_assert(A == std::tuple_size_v<Args>, "more arguments than conversions");
        return stored;
    } else if constexpr (is_space(c)) {
        return match<P, I + 1, A>(skip_space(s), limit, stored, args);
    } else if constexpr (c != '%') {
        if (*s != c) return stored;
        return match<P, I + 1, A>(s + 1, limit, stored, args);
    } else {
        static_assert(A < std::tuple_size_v<Args>, "more conversions than arguments");
        using arg_type = std::tuple_element_t<A, Args>;
        static_assert(fits<P.text[I + 1], arg_type>(), "%s takes a name_field, %c a char*, %x a uint32_t*");
        s = read(s, limit, std::get<A>(args));
        if (s == nullptr) return stored;
        return match<P, I + 2, A + 1>(s, limit, stored + 1, args);
    }
}

}  // namespace pattern_detail

/// Matches the zero-terminated line at the start of the buffer `line`
/// against the pattern P, storing into `args` in order (a name_field for
/// %s, a char* for %c, a uint32_t* for %x); gives the number of fields
/// stored. The whole buffer may be read, also past the line's end.
template <pattern_text P, std::size_t N, typename... Args>
inline int scan(const char (&line)[N], Args... args) {
    return pattern_detail::match<P, 0, 0>(line, line + N, 0, std::tuple<Args...>(args...));
}

}  // namespace velnm::sys
