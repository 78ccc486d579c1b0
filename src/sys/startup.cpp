/*
 * Turns the words of the command line into the program's final argument list. A word that begins
 * with "@" names a response file, whose bytes are first brought to UTF-8, then cut into words that
 * take the word's place. Words with an unquoted wildcard become the names that match. Each step
 * appends to one output list, so arguments keep the order they were given in. A word's quoted
 * flag, set while cutting, is what later tells a literal "*" from a pattern.
 */
#include "sys/startup.h"

#include "sys/platform.h"
#include "sys/wildcard.h"

namespace velnm::sys {

namespace {

// The range from tab to carriage return takes in line feed, vertical tab and form feed, so a CR LF
// line end is just two separators in a row.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A zero byte ends a word even inside quotes: no argument can hold one.
bool is_separator(char c) { return is_white(c) || c == '\0'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// The whole content of `path`, as bytes; false when it cannot be read.
bool read_whole_file(const char* path, std::string& text) {
    int fd = raw_open_read(path);
    if (fd < 0) return false;
    char chunk[64 * 1024];
    long got;
    while ((got = raw_read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    raw_close(fd);
    // The loop ends on 0 at the end of the file or on a negative count after an error; in the
    // latter case `text` may hold part of the file and must not be used.
    return got == 0;
}

// Appends the code point `cp` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp) {
    auto byte = [&](char32_t b) { out += static_cast<char>(b); };
    // U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give
    // 0xA9.
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | cp >> 6);
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | cp >> 12);
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | cp >> 18);
        byte(0x80 | (cp >> 12 & 0x3F));
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// The UTF-16 text that follows the mark in `bytes`, in the byte order
// given, as UTF-8.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> char32_t {
        auto hi = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 0 : 1)]);
        auto lo = static_cast<unsigned char>(bytes[2 * k + (big_endian ? 1 : 0)]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    for (std::size_t k = 0; k < units; ++k) {
        char32_t u = unit(k);
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and `++k` steps over the second unit. A surrogate
        // without its partner has no UTF-8 form and becomes the replacement character.
        if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(++k) - 0xDC00));
        } else {
            append_utf8(out, u >= 0xD800 && u < 0xE000 ? REPLACEMENT : u);
        }
    }
    if (bytes.size() % 2 != 0) append_utf8(out, REPLACEMENT);  // half a character at the end
    return out;
}

}  // namespace

std::string response_text(std::string bytes) {
    std::string_view b = bytes;
    if (b.starts_with("\xEF\xBB\xBF")) return bytes.erase(0, 3);
    if (b.starts_with("\xFF\xFE")) return utf16_to_utf8(b.substr(2), false);
    if (b.starts_with("\xFE\xFF")) return utf16_to_utf8(b.substr(2), true);
    return bytes;
}

// Quotes may open and close inside a word: a"b c"d gives the one word ab cd. A backslash is
// dropped only before a quote, which then stands for itself; elsewhere it is kept, so paths such
// as C:\dir pass unchanged. An empty pair of quotes gives an empty word, and an unclosed quote
// runs to a zero byte or the end of the text.
std::vector<word> split_words(std::string_view text) {
    std::vector<word> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && is_separator(text[i])) ++i;
        if (i == n) return words;
        word w;
        char open_quote = 0;  // the quote a quoted stretch began with, if any
        for (; i < n && text[i] != '\0' && (open_quote != 0 || !is_white(text[i])); ++i) {
            char c = text[i];
            if (c == '\\' && i + 1 < n && is_quote(text[i + 1])) {
                w.text += text[++i];
                w.quoted = true;
            } else if (open_quote == 0 && is_quote(c)) {
                open_quote = c;
                w.quoted = true;
            } else if (open_quote != 0 && c == open_quote) {
                open_quote = 0;
            } else {
                w.text += c;
            }
        }
        words.push_back(std::move(w));
    }
}

// One quote anywhere turns expansion off for the whole word: a"b"* stays literal.
bool has_wildcard(const word& w) { return !w.quoted && contains_wildcard(w.text); }

std::vector<std::string> expand_wildcard(const std::string& pattern) {
    std::vector<std::string> names = match_paths(pattern.c_str());
    // A pattern that matches nothing stands as its own name, so the result is never empty.
    if (names.empty()) names.push_back(pattern);
    return names;
}

namespace {

// The system's word for the help ("/?") is no pattern, although it holds "?".
bool is_help_word(const word& w) { return SYSTEM_HELP_WORD != nullptr && w.text == SYSTEM_HELP_WORD; }

void add_word(word&& w, std::vector<std::string>& out) {
    if (!has_wildcard(w) || is_help_word(w)) {
        out.push_back(std::move(w.text));
        return;
    }
    for (std::string& name : expand_wildcard(w.text)) out.push_back(std::move(name));
}

}  // namespace

// `out` is touched only once the whole file has been read, so after false the caller can still add
// the word itself. Words from the file go straight to add_word, so an "@" there is an ordinary
// character and files do not nest.
bool read_response_file(const char* path, std::vector<std::string>& out) {
    std::string text;
    if (!read_whole_file(path, text)) return false;
    for (word& w : split_words(response_text(std::move(text)))) add_word(std::move(w), out);
    return true;
}

std::vector<std::string> prepare_args(std::vector<word> command) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < command.size(); ++i) {
        word& w = command[i];
        // The program's name is passed on as it is, neither expanded nor read as a response file.
        // For the others, a file that cannot be read leaves the word, "@" included, to be added
        // like any other.
        if (i == 0)
            args.push_back(std::move(w.text));
        else if (w.text[0] != '@' || !read_response_file(w.text.c_str() + 1, args))
            add_word(std::move(w), args);
    }
    return args;
}

}  // namespace velnm::sys
