/*
 * Turns inputs into listings in steps: read_input splits an input into parts, lines cuts a part
 * into pieces, and lister::take reads a piece as a heading, area or symbol record. In run the
 * lister writes text as it goes; sized_run and read_records set its events pointer, so that it
 * records instead and the result is built from the records. One lister serves a whole run, so
 * area, symbol name, value and definition character carry over between parts, and inputs must be
 * fed in order. An archive error comes together with the parts read before it, which are processed
 * before the run stops. wildcard_match stands apart from this path.
 */
#include "support/reference.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velnm::reference {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CTRL_Z = '\x1a';
constexpr std::size_t PIECE = 127;
constexpr std::size_t HEADING_FIELD = 32;

// White space of the record patterns: blank, tab, line feed, vertical tab,
// form feed, carriage return.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The characters that a heading name goes on with: letters, digits, and
// "$", "." and "_". Bytes from 0x80 on are none of these.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' ||
           c == '_';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of the stream, read at `pos`; past its end every character is 0.
struct cursor {
    const std::string& line;
    std::size_t pos = 0;
    char peek() const { return pos < line.size() ? line[pos] : '\0'; }
    char take() { return pos < line.size() ? line[pos++] : '\0'; }
    // Needs no length test: peek() gives 0 at the end of the line, and 0 is not white space.
    void skip_space() {
        while (is_space(peek())) ++pos;
    }
    // Skips blanks and tabs but not the other white space, and consumes the character it gives.
    char next_non_blank() {
        while (peek() == ' ' || peek() == '\t') ++pos;
        return take();
    }
};

std::optional<std::string> read_name(cursor& c) {
    c.skip_space();
    if (c.peek() == '\0') return std::nullopt;
    std::string name;
    while (c.peek() != '\0' && !is_space(c.peek())) name += c.take();
    return name;
}

// Takes the very next character, even white space, so the pattern must skip blanks before it.
std::optional<char> read_char(cursor& c) {
    if (c.peek() == '\0') return std::nullopt;
    return c.take();
}

// Reads hexadecimal with an optional sign and "0x". Digits past 32 bits push out the high ones:
// "123456789" gives 0x23456789, and "-1" gives 0xffffffff.
std::optional<std::uint32_t> read_number(cursor& c) {
    c.skip_space();
    bool negative = false;
    if (c.peek() == '+' || c.peek() == '-') negative = c.take() == '-';
    bool prefix = false;
    if (c.peek() == '0' && c.pos + 1 < c.line.size() && (c.line[c.pos + 1] == 'x' || c.line[c.pos + 1] == 'X')) {
        prefix = true;
        c.pos += 2;
    }
    bool digits = false;
    std::uint32_t v = 0;
    while (hex_digit(c.peek()) >= 0) {
        v = v * 16 + static_cast<std::uint32_t>(hex_digit(c.take()));
        digits = true;
    }
    // A bare "0x" counts as the number 0, while a sign with no digit after it fails.
    if (!digits && !prefix) return std::nullopt;
    return negative ? 0u - v : v;
}

// Where the matched fields of a record go; a null target is matched but
// not kept.
struct targets {
    std::string* name = nullptr;
    char* def = nullptr;
    // Filled in the order of the %x elements, so a pattern may hold at most two of them.
    std::uint32_t* number[2] = {nullptr, nullptr};
};

// Matches the line against `pattern` from its first character, storing each
// field as it is read and stopping at the first element that fails; gives
// the number of fields read.
int match(const std::string& line, std::string_view pattern, targets t) {
    // Example: "S _main Def0010" against "S %s %cef%x" stores "_main", 'D' and 0x10 and gives 3;
    // "S _main D" gives 2 and leaves the number's target as it was.
    cursor c{line};
    int numbers = 0;
    int fields = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        // White space in the pattern stands for a run of any length, even none, so the line feed
        // that ends the area pattern asks for nothing in the line.
        if (is_space(p)) {
            c.skip_space();
        } else if (p != '%') {
            if (c.peek() != p) return fields;
            c.take();
        } else if (pattern[++i] == 's') {
            auto name = read_name(c);
            if (!name) return fields;
            *t.name = *name;
            ++fields;
        } else if (pattern[i] == 'c') {
            auto def = read_char(c);
            if (!def) return fields;
            *t.def = *def;
            ++fields;
        } else {
            auto number = read_number(c);
            if (!number) return fields;
            // The index moves on for a null target too, which is how the area's flags, its second
            // number, are matched and dropped.
            if (std::uint32_t* slot = t.number[numbers++]) *slot = *number;
            ++fields;
        }
    }
    return fields;
}

// What the model of sizes records of the stream, in input order.
struct event {
    enum class kind { file, heading, area, symbol } what;
    std::string name;  // the file's, the heading's or the symbol's
    std::uint32_t value = 0;  // the symbol's value, or the area's size
    char type = 0;
};

// The lister's state, kept from line to line and from file to file; the
// value and the definition character start as zero.
struct lister {
    // These are targets of match() or of heading(): a record cut short overwrites just the fields
    // it reached, and the rest keep what an earlier record left.
    std::string headname, areaname, symname;
    // Shared by symbol and area records, so a symbol line without a number shows the value held
    // before, which may be an area's size.
    std::uint32_t value = 0;
    char defchar = '\0';
    std::string out;
    // With -A: each symbol line begins with the input's name and the last
    // heading read in that input, and no heading line is printed.
    bool print_file_name = false;
    std::string file;
    // run() clears this for each part, which keeps a heading of the previous input out of the -A
    // prefix; headname itself stays.
    bool has_heading = false;
    // For the model of sizes: the records, instead of the listing.
    std::vector<event>* events = nullptr;

    // Goes by the area named last, possibly in an earlier input; a definition before the first
    // area record, or in an area of another name, gets '?'.
    char type_letter() const {
        if (defchar != 'D') return 'U';
        if (areaname == "_CODE") return 'T';
        if (areaname == "_DATA") return 'D';
        if (areaname == "_BSS") return 'B';
        return '?';
    }

    // `c` stands just after the 'L' that take() consumed. "L0 main.rel x" gives the heading
    // "main.rel", since the blank ends the name.
    void heading(cursor& c) {
        if (c.next_non_blank() != '0') return;
        char first = c.next_non_blank();
        std::string name;
        // The first character is kept whatever it is, so "L0 -a" gives "-a"; with nothing there
        // the heading is empty but still counts.
        if (first != '\0') name += first;
        while (is_name_char(c.peek())) name += c.take();
        headname = name.substr(0, HEADING_FIELD);
        has_heading = true;
        if (events != nullptr) events->push_back({event::kind::heading, headname});
        else if (!print_file_name) out += "\n" + headname + ":\n";
    }

    // The field count from match() is not looked at. A line that breaks off, or that has blanks
    // before its 'S' and so fails at the first element, still yields a symbol, filled up from the
    // fields held before.
    void symbol(const std::string& line) {
        targets t;
        t.name = &symname;
        t.def = &defchar;
        t.number[0] = &value;
        match(line, "S %s %cef%x", t);
        if (events != nullptr) {
            events->push_back({event::kind::symbol, symname, value, type_letter()});
            return;
        }
        if (print_file_name) out += file + ":" + (has_heading ? headname + ":" : "");
        const char hex[] = "0123456789abcdef";
        // Four digits from the low 16 bits: 0x12345 is shown as 2345.
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xf];
        out += ' ';
        out += type_letter();
        out += ' ';
        out += symname;
        out += '\n';
    }

    void area(const std::string& line) {
        targets t;
        t.name = &areaname;
        t.number[0] = &value;
        // match() must run for the plain listing too, since it sets areaname and value, so it
        // stands before the test of events. One field is enough: an area without a size is
        // recorded with the value held before.
        if (match(line, "A %s size %x flags %x\n", t) >= 1 && events != nullptr)
            events->push_back({event::kind::area, areaname, value});
    }

    void take(const std::string& line) {
        cursor c{line};
        // heading() goes on from this cursor, while symbol() and area() match the line again from
        // its start.
        switch (c.next_non_blank()) {
        case 'A': area(line); break;
        case 'L': heading(c); break;
        case 'S': symbol(line); break;
        default: break;
        }
    }
};

// The set that opens at pattern[i] ("["): whether `c` is in it, and the
// index after its "]"; npos when no "]" closes it. A "]" first in the set
// is one of its characters; "a-z" is a range unless the "-" is last.
std::size_t parse_set(std::string_view pattern, std::size_t i, char c, bool fold_case, bool& in_set) {
    auto fold = [&](char x) { return fold_case && x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x; };
    // Ranges compare unsigned bytes, so that those from 0x80 on come after ASCII even where char
    // is signed.
    auto byte = [](char x) { return static_cast<unsigned char>(x); };
    std::size_t j = i + 1;
    bool negate = false;
    if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        negate = true;
        ++j;
    }
    bool found = false;
    // Taken after the negation mark, so that the set of "[!]a]" is "]" and "a".
    std::size_t first = j;
    while (true) {
        if (j >= pattern.size()) return std::string_view::npos;
        if (pattern[j] == ']' && j != first) break;
        char lo = pattern[j], hi = pattern[j];
        // In "[a-c]" this takes 'a' and 'c' and moves j by three, to the "]"; in "[a-]" the "-"
        // becomes a character of its own on the next pass.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
            hi = pattern[j + 2];
            j += 3;
        } else {
            j += 1;
        }
        // The ends of the range are folded like the character; a range whose first end lies above
        // its second holds nothing.
        if (byte(fold(lo)) <= byte(fold(c)) && byte(fold(c)) <= byte(fold(hi))) found = true;
    }
    in_set = found != negate;
    return j + 1;
}

// The plain recursive rule; `seen` remembers the answers for each pair of
// positions so that runs of "*" stay quick.
bool match_from(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n, bool fold_case,
                std::vector<signed char>& seen) {
    // One row of name.size() + 1 answers for each pattern position: with a two-character name, p =
    // 1 and n = 2 is index 5. A negative entry is not worked out yet. The vector does not grow
    // during the recursion, so the reference stays valid.
    signed char& answer = seen[p * (name.size() + 1) + n];
    if (answer >= 0) return answer != 0;
    bool result;
    if (p == pattern.size()) {
        result = n == name.size();
    } else if (pattern[p] == '*') {
        // The "*" either ends here or takes one more character and stays in force.
        result = match_from(pattern, p + 1, name, n, fold_case, seen) ||
                 (n < name.size() && match_from(pattern, p, name, n + 1, fold_case, seen));
    } else if (n == name.size()) {
        // The pattern still needs a character here, so a name that is used up fails before name[n]
        // is read below.
        result = false;
    } else if (pattern[p] == '?') {
        result = match_from(pattern, p + 1, name, n + 1, fold_case, seen);
    } else {
        bool in_set = false;
        // An unclosed "[" gives npos, as other characters do here, and goes to the plain
        // comparison.
        std::size_t after = pattern[p] == '[' ? parse_set(pattern, p, name[n], fold_case, in_set) : std::string_view::npos;
        if (after != std::string_view::npos) {
            result = in_set && match_from(pattern, after, name, n + 1, fold_case, seen);
        } else {
            auto fold = [&](char x) { return fold_case && x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x; };
            result = fold(pattern[p]) == fold(name[n]) && match_from(pattern, p + 1, name, n + 1, fold_case, seen);
        }
    }
    answer = result ? 1 : 0;
    return result;
}

}  // namespace

std::string text_mode(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == CTRL_Z) break;
        if (c == CR) {
            // A carriage return at the end, or before a Ctrl-Z, is dropped and ends the text.
            if (i + 1 == bytes.size() || bytes[i + 1] == CTRL_Z) break;
            // The byte taken here skips the tests above, so "\r\r\n" gives "\r\n".
            c = bytes[++i];
        }
        text += c;
    }
    return text;
}

std::vector<std::string> lines(std::string_view bytes) {
    std::string text = text_mode(bytes);
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        // A line of 130 characters and a line feed gives two pieces, of 127 characters and of 3;
        // the lister reads the second as a line of its own.
        while (end < text.size() && end - at < PIECE) {
            if (text[end++] == LF) break;
        }
        std::string piece = text.substr(at, end - at);
        at = end;
        std::size_t zero = piece.find('\0');
        if (zero != std::string::npos) piece.resize(zero);
        if (!piece.empty() && piece.back() == LF) piece.pop_back();
        // Empty pieces are kept, so a file of one line feed has one line; sized_run() tells it
        // apart from a file with none.
        result.push_back(piece);
    }
    return result;
}

std::string listing(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) names.push_back("f" + std::to_string(i));
    return run(names, files, [](const std::string&) { return std::nullopt; }).out;
}

input_reading read_input(const std::string& name, std::string_view bytes, const file_opener& open) {
    input_reading r;
    // For an input under 8 bytes substr gives what there is, which matches neither signature, so
    // the input is read as text.
    std::string_view signature = bytes.substr(0, 8);
    if (signature != "!<arch>\n" && signature != "!<thin>\n") {
        r.texts.emplace_back(bytes);
        r.names.push_back(name);
        return r;
    }
    r.archive = true;
    bool thin = signature == "!<thin>\n";
    std::string bad = "Error: bad archive " + name + ".\n";
    std::string table;
    bool has_table = false;
    std::size_t pos = 8;
    while (pos < bytes.size()) {
        // The comma stores the message and then returns r with the parts collected so far, which
        // the callers still process. The other error returns work the same way.
        if (bytes.size() - pos < 60) return r.error = bad, r;
        std::string_view h = bytes.substr(pos, 60);
        pos += 60;
        if (h[58] != '`' || h[59] != '\n') return r.error = bad, r;

        // The size: decimal digits, blanks before and after them.
        std::string_view size_field = h.substr(48, 10);
        // A field of "12" and eight blanks leaves first = 0 and last = 2. A field of blanks is an
        // error, and so is a blank between digits.
        std::size_t first = 0;
        while (first < 10 && size_field[first] == ' ') ++first;
        std::size_t last = 10;
        while (last > first && size_field[last - 1] == ' ') --last;
        if (first == last) return r.error = bad, r;
        std::size_t size = 0;
        for (std::size_t i = first; i < last; ++i) {
            if (size_field[i] < '0' || size_field[i] > '9') return r.error = bad, r;
            size = size * 10 + static_cast<std::size_t>(size_field[i] - '0');
        }

        // The name field up to a zero byte, without the blanks at its end.
        std::string field;
        for (std::size_t i = 0; i < 16 && h[i] != '\0'; ++i) field += h[i];
        while (!field.empty() && field.back() == ' ') field.pop_back();

        // Tables are stored in every archive; in a thin one nothing else is.
        std::size_t left = bytes.size() - pos;
        // Data of odd size is followed by one filler byte: size 7 moves pos by 8, unless the input
        // ends with the data.
        std::size_t pad = size % 2;
        // "//", or "/" and no digit after it: "/", "/SYM64/" and their kin.
        bool slash_digit = field.size() >= 2 && field[0] == '/' && field[1] >= '0' && field[1] <= '9';
        bool is_table = !field.empty() && field[0] == '/' && !slash_digit;
        if (is_table) {
            if (left < size) return r.error = bad, r;
            if (field == "//") {
                // Kept for the long names of later members; a second "//" table replaces the
                // first.
                table = std::string(bytes.substr(pos, size));
                has_table = true;
            }
            pos += size;
            if (pos < bytes.size()) pos += pad;
            continue;
        }

        std::string member;
        std::size_t name_length = 0;  // of a BSD name stored in the member
        if (!field.empty() && field[0] == '/') {
            std::size_t offset = 0;
            for (std::size_t i = 1; i < field.size(); ++i) {
                if (field[i] < '0' || field[i] > '9') return r.error = bad, r;
                offset = offset * 10 + static_cast<std::size_t>(field[i] - '0');
            }
            // The table must come before the members that use it, and the offset must fall inside
            // it.
            if (!has_table || offset >= table.size()) return r.error = bad, r;
            // With the table "first.rel/\nsecond.rel/\n", the field "/11" starts at "second.rel/"
            // and stops at the line feed; the slash at the end then goes.
            for (std::size_t i = offset; i < table.size() && table[i] != '\n' && table[i] != '\0'; ++i) member += table[i];
            if (!member.empty() && member.back() == '/') member.pop_back();
        } else if (field.rfind("#1/", 0) == 0) {
            // "#1/20" says that the name is the first 20 bytes of the member's data and counts in
            // its size, so size 120 leaves 100 bytes of text.
            if (field.size() == 3) return r.error = bad, r;
            for (std::size_t i = 3; i < field.size(); ++i) {
                if (field[i] < '0' || field[i] > '9') return r.error = bad, r;
                name_length = name_length * 10 + static_cast<std::size_t>(field[i] - '0');
            }
            // Keeps size - name_length from wrapping round below and the name within the input; a
            // thin archive stores no member data that could hold the name.
            if (thin || name_length > size || name_length > left) return r.error = bad, r;
            // A zero byte ends the name early, but the text still begins after name_length bytes.
            for (std::size_t i = 0; i < name_length && bytes[pos + i] != '\0'; ++i) member += bytes[pos + i];
        } else {
            member = field;
            if (!member.empty() && member.back() == '/') member.pop_back();
        }

        // Tested on the finished name, so it works however the name was stored. pos has not moved
        // past a BSD name yet, so size covers name and data together.
        if (member.rfind("__.SYMDEF", 0) == 0) {
            if (left < size) return r.error = bad, r;
            pos += size;
            if (pos < bytes.size()) pos += pad;
            continue;
        }
        std::string member_name = name + "(" + member + ")";
        if (thin) {
            std::string path = member;
            if (path.empty() || path[0] != '/') {
                // "lib/x.a" with the member "y.rel" opens "lib/y.rel"; an absolute member path, or
                // an archive from standard input, leaves the path as it is.
                std::size_t slash = name.rfind('/');
                bool standard_input = name == "/dev/stdin";
                path = (slash == std::string::npos || standard_input ? "" : name.substr(0, slash + 1)) + path;
            }
            std::optional<std::string> text = open(path);
            if (!text) return r.error = "Error: cannot open " + member_name + ".\n", r;
            r.texts.push_back(*text);
            r.names.push_back(member_name);
            // pos stays at the end of the header, where the next header follows, because the
            // member's data is not in the archive.
            continue;
        }
        // What there is of the text; a member cut short ends the archive.
        std::size_t text_size = size - name_length;
        // The part is added before a short member is reported, so the lines that are there still
        // get read.
        r.texts.emplace_back(bytes.substr(pos + name_length, text_size));
        r.names.push_back(member_name);
        if (left < size) return r.error = bad, r;
        pos += size;
        if (pos < bytes.size()) pos += pad;
    }
    return r;
}

run_output run(const std::vector<std::string>& names, const std::vector<std::string>& files, const file_opener& open,
               bool print_file_name) {
    lister l;
    l.print_file_name = print_file_name;
    for (std::size_t i = 0; i < files.size(); ++i) {
        input_reading input = read_input(names[i], files[i], open);
        for (std::size_t part = 0; part < input.texts.size(); ++part) {
            l.file = input.names[part];
            l.has_heading = false;
            for (const std::string& line : lines(input.texts[part])) l.take(line);
        }
        // Tested after the parts are listed: what they wrote stays in the output, and later inputs
        // are not read.
        if (!input.error.empty()) return {l.out, input.error, 1};
    }
    return {l.out, "", 0};
}

namespace {

// One group of the model: a file, or a heading and the lines after it in
// the same file.
struct sized_line {
    std::uint32_t value, size;
    char type;
    std::string name;
};
struct sized_group {
    std::string file;
    bool has_heading = false;
    std::string heading;
    std::vector<sized_line> lines;
};

// Keeps the low 4 * digits bits: hex(0x1a, 4) is "001a".
std::string hex(std::uint32_t v, int digits) {
    const char d[] = "0123456789abcdef";
    std::string s;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) s += d[(v >> shift) & 0xf];
    return s;
}

std::string print_sized_group(const sized_group& g, const sized_options& o) {
    using form = sized_options::form;
    std::string out;
    // The other forms show a heading in the -A prefix or not at all.
    if (g.has_heading && o.format == form::bsd && !o.print_file_name) out += "\n" + g.heading + ":\n";
    for (const sized_line& l : g.lines) {
        if (o.print_file_name) {
            if (o.format == form::posix) out += g.file + (g.has_heading ? "[" + g.heading + "]" : "") + ": ";
            else out += g.file + ":" + (g.has_heading ? g.heading + ":" : "");
        }
        switch (o.format) {
        case form::bsd:
            out += hex(l.value, 4) + " ";
            // Four blanks stand in for an undefined symbol's size, so that the letters stay in
            // line; the posix form leaves the field out instead.
            if (o.print_size) out += (l.type == 'U' ? std::string("    ") : hex(l.size, 4)) + " ";
            out += std::string(1, l.type) + " " + l.name;
            break;
        case form::posix:
            out += l.name + " " + l.type + " " + hex(l.value, 8);
            if (o.print_size && l.type != 'U') out += " " + hex(l.size, 8);
            break;
        case form::just_symbols: out += l.name; break;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

run_output sized_run(const std::vector<std::string>& names, const std::vector<std::string>& files,
                     const file_opener& open, const sized_options& o) {
    std::vector<event> events;
    lister l;
    l.events = &events;
    std::string error;
    for (std::size_t i = 0; i < files.size() && error.empty(); ++i) {
        input_reading input = read_input(names[i], files[i], open);
        for (std::size_t part = 0; part < input.texts.size(); ++part) {
            std::vector<std::string> part_lines = lines(input.texts[part]);
            // An input without a line is no group of its own.
            if (!part_lines.empty()) events.push_back({event::kind::file, input.names[part]});
            for (const std::string& line : part_lines) l.take(line);
        }
        error = input.error;
    }

    // Each definition's size, from the values of the definitions after the
    // same area record; before any area record, 0.
    std::vector<int> area_of(events.size(), -1);
    std::vector<std::uint32_t> area_size;
    // `area` counts the area records so far, so area - 1 indexes area_size and is -1 before the
    // first. A record that repeats an earlier name still opens a new set, and the set goes on into
    // the next inputs until another area record.
    for (std::size_t i = 0, area = 0; i < events.size(); ++i) {
        if (events[i].what == event::kind::area) {
            area_size.push_back(events[i].value);
            area = area_size.size();
        }
        area_of[i] = static_cast<int>(area) - 1;
    }
    std::vector<std::vector<std::uint32_t>> values(area_size.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].what == event::kind::symbol && events[i].type != 'U' && area_of[i] >= 0)
            values[static_cast<std::size_t>(area_of[i])].push_back(events[i].value);
    for (auto& v : values) std::sort(v.begin(), v.end());
    auto size_of = [&](std::size_t i) -> std::uint32_t {
        if (area_of[i] < 0 || events[i].type == 'U') return 0;
        const auto& v = values[static_cast<std::size_t>(area_of[i])];
        // Looks for the next larger value, so symbols at one value share a size: 0, 4, 4 and 10 in
        // an area of size 16 give 4, 6, 6 and 6.
        auto next = std::upper_bound(v.begin(), v.end(), events[i].value);
        if (next != v.end()) return *next - events[i].value;
        std::uint32_t end = area_size[static_cast<std::size_t>(area_of[i])];
        // A value at or past the area's end gives 0 rather than a wrapped difference.
        return end > events[i].value ? end - events[i].value : 0;
    };

    // The groups, and the number of them printed when the run ends: with
    // sizes, once an area record has been read, those closed before the
    // last one; otherwise those closed before the end. A group that opens
    // while everything before it is printed (without sizes, or before the
    // first area record) has its heading printed then.
    bool sized = (o.print_size || o.size_sort) && o.shown != sized_options::filter::undefined_only;
    // The empty group in front prints nothing; it keeps groups.back() valid from the start.
    // early_heading has to grow in step with groups.
    std::vector<sized_group> groups(1);
    std::vector<bool> early_heading(1, false);
    bool area_seen = false;
    std::size_t closed_by_last_area = 0;
    std::string file;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const event& e = events[i];
        switch (e.what) {
        case event::kind::file:
            file = e.name;
            groups.push_back({file, false, {}, {}});
            early_heading.push_back(false);
            break;
        case event::kind::heading:
            groups.push_back({file, true, e.name, {}});
            early_heading.push_back(!sized || !area_seen);
            break;
        case event::kind::area:
            area_seen = true;
            // Leaves out the group still open: with the front group, a file and a heading there
            // are 3 groups, of which 2 are closed.
            closed_by_last_area = groups.size() - 1;
            break;
        case event::kind::symbol: {
            bool shown = o.shown == sized_options::filter::all ||
                         (o.shown == sized_options::filter::undefined_only) == (e.type == 'U');
            // Sorting by size drops undefined symbols, so together with undefined_only no line is
            // left.
            if (shown && !(o.size_sort && e.type == 'U')) groups.back().lines.push_back({e.value, size_of(i), e.type, e.name});
            break;
        }
        }
    }
    for (sized_group& g : groups) {
        if (o.size_sort)
            std::stable_sort(g.lines.begin(), g.lines.end(), [](const sized_line& a, const sized_line& b) {
                if (a.size != b.size) return a.size < b.size;
                if (a.value != b.value) return a.value < b.value;
                return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                                    [](char x, char y) {
                                                        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                                    });
            });
        // Comes after the sort, so ties are turned round too; without size_sort this reverses the
        // input order.
        if (o.reverse) std::reverse(g.lines.begin(), g.lines.end());
    }
    run_output r{"", error, error.empty() ? 0 : 1};
    // Without an error the last group counts as closed as well. With one, the result is at most
    // groups.size() - 1, so groups[printed] exists below.
    std::size_t printed = error.empty() ? groups.size() : sized && area_seen ? closed_by_last_area : groups.size() - 1;
    for (std::size_t g = 0; g < printed; ++g) r.out += print_sized_group(groups[g], o);
    // The first group not printed may have had its heading printed.
    if (printed < groups.size() && early_heading[printed]) {
        // The lines had not been printed, so they are left out; print_sized_group() still decides
        // whether these options show a heading.
        sized_group heading_only = groups[printed];
        heading_only.lines.clear();
        r.out += print_sized_group(heading_only, o);
    }
    return r;
}

run_records read_records(const std::vector<std::string>& names, const std::vector<std::string>& files,
                         const file_opener& open) {
    run_records result;
    lister l;
    std::vector<event> events;
    l.events = &events;
    // The lister pushes no file events itself, so what is neither a heading nor an area is a
    // symbol.
    auto kind_of = [](event::kind k) {
        return k == event::kind::heading ? record::kind::heading
               : k == event::kind::area  ? record::kind::area
                                         : record::kind::symbol;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        input_reading input = read_input(names[i], files[i], open);
        if (!input.archive) result.plain_input = true;
        for (std::size_t part = 0; part < input.texts.size(); ++part) {
            // Drops the previous part's records while the lister keeps its state, so an area named
            // in one part still decides letters in the next.
            events.clear();
            for (const std::string& line : lines(input.texts[part])) l.take(line);
            result.parts.push_back({input.names[part], input.archive, {}});
            for (const event& e : events)
                result.parts.back().records.push_back({kind_of(e.what), e.name, e.value, e.type});
        }
        if (!input.error.empty()) {
            result.error = input.error;
            return result;
        }
    }
    return result;
}

bool wildcard_match(std::string_view pattern, std::string_view name, bool fold_case) {
    // One position more than there are characters on both sides, because the recursion also asks
    // about the end of the pattern and of the name.
    std::vector<signed char> seen((pattern.size() + 1) * (name.size() + 1), -1);
    return match_from(pattern, 0, name, 0, fold_case, seen);
}

}  // namespace velnm::reference
