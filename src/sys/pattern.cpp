/*
 * Matches a line against a pattern interpreted at run time. scan moves one cursor through the line
 * and hands each conversion, with the next argument, to the reader that fits both. A reader gives
 * the position after its element, or null, which ends the match; fields stored before that stay
 * written and are counted.
 */
#include "sys/pattern.h"

namespace velnm::sys {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_space(const char* s) {
    while (is_space(*s)) ++s;
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each reader takes its element at `s` and gives the position after it, or
// null when the element fails.

const char* read_name(const char* s, const scan_arg& arg) {
    s = skip_space(s);
    if (*s == '\0') return nullptr;
    std::size_t n = 0;
    // An overlong word is consumed to its end, so that the next element does not start inside it:
    // "abcdef" with size 4 stores "abc". The size must be at least 1, as the zero is written
    // regardless.
    for (; *s != '\0' && !is_space(*s); ++s)
        if (n + 1 < arg.size) arg.text[n++] = *s;
    arg.text[n] = '\0';
    return s;
}

const char* read_char(const char* s, const scan_arg& arg) {
    if (*s == '\0') return nullptr;
    *arg.text = *s;
    return s + 1;
}

const char* read_number(const char* s, const scan_arg& arg) {
    s = skip_space(s);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    bool prefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (prefix) s += 2;
    const char* digits = s;
    std::uint32_t v = 0;
    // Unsigned wrap-around keeps the last eight digits: "123456789" gives 0x23456789.
    for (int d; (d = hex_digit(*s)) >= 0; ++s) v = v * 16 + static_cast<std::uint32_t>(d);
    // "0x" alone passes as 0, while a lone sign fails.
    if (s == digits && !prefix) return nullptr;
    *arg.value = negative ? 0u - v : v;
    return s;
}

const char* read_conversion(char conv, const char* s, const scan_arg& arg) {
    if (conv == 's' && arg.what == scan_arg::name) return read_name(s, arg);
    if (conv == 'c' && arg.what == scan_arg::character) return read_char(s, arg);
    if (conv == 'x' && arg.what == scan_arg::number) return read_number(s, arg);
    return nullptr;  // a conversion that the pattern's arguments do not fit
}

}  // namespace

int scan(const char* line, const char* pattern, std::initializer_list<scan_arg> args) {
    const scan_arg* arg = args.begin();
    const char* s = line;
    int stored = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (is_space(*p)) {
            s = skip_space(s);
        } else if (*p != '%') {
            if (*s != *p) break;
            ++s;
        } else {
            // Tested before p steps on, so that a trailing "%" cannot carry the loop past the
            // pattern's zero.
            if (arg == args.end() || p[1] == '\0') break;
            s = read_conversion(*++p, s, *arg++);
            if (s == nullptr) break;
            ++stored;
        }
    }
    return stored;
}

}  // namespace velnm::sys
