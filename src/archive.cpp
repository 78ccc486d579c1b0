#include "archive.h"

#include <algorithm>
#include <cstring>

#include "sys/platform.h"

namespace velnm {

namespace {

constexpr std::string_view NORMAL_SIGNATURE = "!<arch>\n";
constexpr std::string_view THIN_SIGNATURE = "!<thin>\n";

// The member header: the name, the date, the owner, the group and the mode
// (none of which matter here), the size in decimal, the end mark.
constexpr std::size_t HEADER_SIZE = ARCHIVE_HEADER_SIZE;
constexpr std::size_t NAME_FIELD = 16;
constexpr std::size_t SIZE_AT = 48;
constexpr std::size_t SIZE_FIELD = 10;
constexpr std::size_t END_MARK_AT = 58;
constexpr std::string_view END_MARK = "`\n";

constexpr std::string_view NAME_TABLE = "//";
constexpr std::string_view BSD_LONG_NAME = "#1/";
constexpr std::string_view BSD_SYMBOL_TABLE = "__.SYMDEF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A count written in decimal: digits only, at least one; -1 otherwise, or
// when it is too large to be the size of anything.
long long decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 15) return -1;
    long long n = 0;
    for (char c : digits) {
        if (!is_digit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string_view trim_blanks(std::string_view s) {
    std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(' ') + 1 - begin);
}

// A name stops at its first zero byte, so that it reads the same in every
// message and listing.
std::string_view before_zero(std::string_view s) { return s.substr(0, s.find('\0')); }

// A GNU name ends with a "/", which is not part of it.
std::string_view without_end_slash(std::string_view s) {
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
}

bool is_symbol_table(std::string_view name) { return name.starts_with(BSD_SYMBOL_TABLE); }

// Where the member whose header this is stands, as the walk goes on.
struct header {
    std::string_view name;  // the name field, cut at a zero byte, without its blanks at the end
    long long size;         // of the member's stored bytes
};

bool stop(archive_walk& w, archive_step why) {
    w.stopped = why;
    return false;
}

// Reads `n` bytes into `buf`, as many reads as it takes: the count, short
// at the end, -1 on a failed read.
long long read_fully(archive_walk& w, char* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        long got = w.src.read(w.src.ctx, buf + have, n - have);
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    w.pos += static_cast<long long>(have);
    return static_cast<long long>(have);
}

// Passes over `n` bytes; false, the walk stopped, when they are not all
// there (damaged) or a read fails.
bool pass(archive_walk& w, long long n) {
    if (n <= 0) return true;
    long long got = w.src.skip(w.src.ctx, n);
    if (got < 0) return stop(w, archive_step::read_failed);
    w.pos += got;
    return got == n || stop(w, archive_step::damaged);
}

// Passes over the rest of the last member and the padding byte after it;
// a padding byte missing at the end of the archive is no fault.
bool pass_rest(archive_walk& w) {
    long long rest = w.rest;
    bool padded = w.padded;
    w.rest = 0;
    w.padded = false;
    if (!pass(w, rest)) return false;
    if (!padded) return true;
    long long got = w.src.skip(w.src.ctx, 1);
    if (got < 0) return stop(w, archive_step::read_failed);
    w.pos += got;
    return true;
}

// The stored bytes of a member of `size` bytes, `used` of them already
// read, are passed over at the next step.
void leave_rest(archive_walk& w, long long size, long long used) {
    w.rest = size - used;
    w.padded = size % 2 != 0;
}

// The member size a header gives; -1 when it is no header: its end mark
// is not there, or its size field is not a decimal count.
long long size_in_header(const char* raw) {
    if (std::string_view(raw + END_MARK_AT, END_MARK.size()) != END_MARK) return -1;
    return decimal(trim_blanks({raw + SIZE_AT, SIZE_FIELD}));
}

// The next header; false at the end of the archive (the walk stopped at
// end) or when it cannot be read.
bool read_header(archive_walk& w, header& h, char* raw) {
    long long got = read_fully(w, raw, HEADER_SIZE);
    if (got < 0) return stop(w, archive_step::read_failed);
    if (got == 0) return stop(w, archive_step::end);
    if (got < static_cast<long long>(HEADER_SIZE)) return stop(w, archive_step::damaged);
    h.size = size_in_header(raw);
    if (h.size < 0) return stop(w, archive_step::damaged);
    std::string_view name = before_zero({raw, NAME_FIELD});
    h.name = name.substr(0, name.find_last_not_of(' ') + 1);
    return true;
}

// The long name at `offset` of the name table: up to a line feed, a zero
// byte or the table's end, without the "/" that ends it.
bool long_name(archive_walk& w, long long offset, std::string& name) {
    if (!w.has_names || offset < 0) return stop(w, archive_step::damaged);
    std::string_view table = w.shared_names != nullptr ? *w.shared_names : w.names;
    if (static_cast<unsigned long long>(offset) >= table.size()) return stop(w, archive_step::damaged);
    std::string_view rest = table.substr(static_cast<std::size_t>(offset));
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '\n' && rest[end] != '\0') ++end;
    name = without_end_slash(rest.substr(0, end));
    return true;
}

// Reads `size` bytes into `into`, which grows with the bytes that come, not
// with the size a header claims: a header that claims more than the archive
// holds costs what the archive holds. The count, short at the end, or -1 on
// a failed read.
[[gnu::cold]] long long read_claimed(archive_walk& w, std::string& into, long long size) {
    constexpr long long FIRST_STEP = 64 * 1024;
    // What the input had left when it was opened, where that is known: the
    // whole claim in one step when it is there.
    long long step = w.end >= 0 ? std::max(w.end - w.pos, FIRST_STEP) : FIRST_STEP;
    into.clear();
    std::size_t have = 0;
    for (; static_cast<long long>(have) < size; step *= 2) {
        auto want = static_cast<std::size_t>(std::min(size - static_cast<long long>(have), step));
        into.resize(have + want);
        long long got = read_fully(w, into.data() + have, want);
        if (got < 0) return -1;
        have += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < want) break;
    }
    into.resize(have);
    return static_cast<long long>(have);
}

// Reads the name table, which later `/N` names point into.
bool read_names(archive_walk& w, long long size) {
    long long got = read_claimed(w, w.names, size);
    if (got < 0) return stop(w, archive_step::read_failed);
    if (got < size) return stop(w, archive_step::damaged);
    w.has_names = true;
    w.shared_names = nullptr;
    ++w.tables_read;
    leave_rest(w, size, size);
    return true;
}

// A BSD member whose name is the first `length` bytes of its data; false
// when it cannot be read. The rest of its data is its text.
bool bsd_name(archive_walk& w, long long length, long long size, std::string& name) {
    if (length > size || w.kind == archive_kind::thin) return stop(w, archive_step::damaged);
    long long got = read_claimed(w, name, length);
    if (got < 0) return stop(w, archive_step::read_failed);
    if (got < length) return stop(w, archive_step::damaged);
    name.resize(before_zero(name).size());
    return true;
}

std::string joined_path(const archive_walk& w, std::string_view name) {
    bool absolute = sys::path_root_length(name) > 0 ||
                    (!name.empty() && std::strchr(sys::PATH_SEPARATORS, name[0]) != nullptr);
    if (absolute) return std::string(name);
    // A member named "-" is the file of that name, not standard input.
    if (w.folder.empty() && name == "-") return "./-";
    return w.folder + std::string(name);
}

// What the header `h` stands for: true with `m` filled for a member to
// list; false for a table (passed over or read, the walk going on) or when
// the walk stopped.
bool take_member(archive_walk& w, const header& h, archive_member& m) {
    std::string_view field = h.name;
    long long name_bytes = 0;
    if (field == NAME_TABLE) {
        read_names(w, h.size);
        return false;
    }
    if (field.starts_with('/') && field.size() > 1 && is_digit(field[1])) {
        if (!long_name(w, decimal(field.substr(1)), m.name)) return false;
    } else if (field.starts_with('/')) {
        leave_rest(w, h.size, 0);  // a symbol table: "/", "/SYM64/" and their kin
        return false;
    } else if (field.starts_with(BSD_LONG_NAME)) {
        name_bytes = decimal(field.substr(BSD_LONG_NAME.size()));
        if (name_bytes < 0) return stop(w, archive_step::damaged);
        if (!bsd_name(w, name_bytes, h.size, m.name)) return false;
    } else {
        m.name = without_end_slash(field);
    }
    if (is_symbol_table(m.name)) {
        leave_rest(w, h.size, name_bytes);
        return false;
    }
    m.thin = w.kind == archive_kind::thin;
    m.header_at = w.pos - static_cast<long long>(HEADER_SIZE) - name_bytes;
    m.offset = w.pos;
    m.size = h.size - name_bytes;
    m.next = m.thin ? w.pos : w.pos + m.size + h.size % 2;
    m.path.clear();
    if (m.thin) {
        m.path = joined_path(w, m.name);
        leave_rest(w, 0, 0);  // nothing of it is stored
    } else {
        leave_rest(w, h.size, name_bytes);
    }
    return true;
}

// The folder that a thin archive's member paths are relative to: that of
// the archive's name up to its last separator; the current folder for a
// name that stands for an open descriptor, such as standard input.
std::string folder_of(std::string_view archive_name) {
    if (sys::names_open_descriptor(archive_name)) return {};
    std::size_t root = sys::path_root_length(archive_name);
    std::size_t last = archive_name.find_last_of(sys::PATH_SEPARATORS);
    std::size_t end = last != std::string_view::npos && last + 1 > root ? last + 1 : root;
    return std::string(archive_name.substr(0, end));
}

}  // namespace

archive_kind archive_kind_of(const char* head, std::size_t n) {
    if (n < ARCHIVE_SIGNATURE_SIZE) return archive_kind::none;
    std::string_view sig(head, ARCHIVE_SIGNATURE_SIZE);
    if (sig == NORMAL_SIGNATURE) return archive_kind::normal;
    if (sig == THIN_SIGNATURE) return archive_kind::thin;
    return archive_kind::none;
}

bool may_begin_archive(const char* head, std::size_t n) {
    if (n > ARCHIVE_SIGNATURE_SIZE) return false;
    std::string_view start(head, n);
    return NORMAL_SIGNATURE.starts_with(start) || THIN_SIGNATURE.starts_with(start);
}

[[gnu::noinline]] archive_walk start_walk(archive_kind kind, std::string_view archive_name, archive_source src,
                                          long long end) {
    archive_walk w{};
    w.end = end;
    w.kind = kind;
    w.folder = kind == archive_kind::thin ? folder_of(archive_name) : std::string();
    w.src = src;
    w.pos = static_cast<long long>(ARCHIVE_SIGNATURE_SIZE);
    w.stopped = archive_step::member;
    return w;
}

archive_step next_member(archive_walk& w, archive_member& m) {
    char raw[HEADER_SIZE];
    header h;
    while (w.stopped == archive_step::member) {
        if (!pass_rest(w) || !read_header(w, h, raw)) break;
        if (take_member(w, h, m)) return archive_step::member;
    }
    return w.stopped;
}

void member_read(archive_walk& w, long long consumed) {
    if (consumed > w.rest) consumed = w.rest;
    if (consumed > 0) {
        w.rest -= consumed;
        w.pos += consumed;
    }
}

[[gnu::cold, gnu::noinline]] void share_names(archive_walk& w, std::string& shared) {
    shared.swap(w.names);
    w.names = std::string();
    w.shared_names = &shared;
}

[[gnu::cold]] void end_walk(archive_walk& w) {
    std::string().swap(w.names);
    w = archive_walk{};
}

void seat_walk(archive_walk& w, long long pos) {
    w.pos = pos;
    w.rest = 0;
    w.padded = false;
}

long long find_header(const char* bytes, std::size_t n, long long offset) {
    // Each place where an end mark begins stands for the header before it.
    for (std::size_t at = 0; at + HEADER_SIZE <= n;) {
        const auto* mark = static_cast<const char*>(std::memchr(bytes + at + END_MARK_AT, END_MARK[0], n - at - END_MARK_AT - 1));
        if (mark == nullptr) break;
        std::size_t head = static_cast<std::size_t>(mark - bytes) - END_MARK_AT;
        bool even = (offset + static_cast<long long>(head)) % 2 == 0;
        if (even && std::memchr(bytes + head, '\n', END_MARK_AT) == nullptr && size_in_header(bytes + head) >= 0)
            return static_cast<long long>(head);
        at = head + 1;
    }
    return -1;
}

[[gnu::noinline]] std::string archive_member_name(std::string_view archive_name, std::string_view member) {
    std::string name;
    name.reserve(archive_name.size() + member.size() + 2);
    append_member_name(name, archive_name, member);
    return name;
}

void append_member_name(std::string& names, std::string_view archive_name, std::string_view member) {
    names.append(archive_name).append("(").append(member).append(")");
}

namespace {

long read_memory(void* ctx, char* buf, std::size_t n) {
    auto* m = static_cast<memory_bytes*>(ctx);
    std::size_t count = std::min(n, m->left);
    std::memcpy(buf, m->p, count);
    m->p += count;
    m->left -= count;
    return static_cast<long>(count);
}
long long skip_memory(void* ctx, long long n) {
    auto* m = static_cast<memory_bytes*>(ctx);
    std::size_t count = std::min(static_cast<std::size_t>(n), m->left);
    m->p += count;
    m->left -= count;
    return static_cast<long long>(count);
}

// After a member larger than the window the walk reads this much at the
// next header, since the window would mostly hold text it passes over.
constexpr std::size_t WINDOW_AFTER_SKIP = 4 * 1024;

// Reads up to `n` bytes at `from` into the window, never at or past the
// bound: the count, 0 at the bound or the file's end, -1 on a failed read.
long fill_window(descriptor_bytes& d, long long from, std::size_t n) {
    d.window.resize(d.window_size);
    d.window_len = 0;
    d.window_at = from;
    long long left = d.bound - from;
    if (left <= 0) return 0;
    auto want = static_cast<std::size_t>(std::min({static_cast<long long>(n), static_cast<long long>(d.window_size), left}));
    long got = sys::read_shared(d.file, d.window.data(), want, from);
    if (got > 0) d.window_len = static_cast<std::size_t>(got);
    return got;
}

long read_descriptor(void* ctx, char* buf, std::size_t n) {
    auto& d = *static_cast<descriptor_bytes*>(ctx);
    long long window_end = d.window_at + static_cast<long long>(d.window_len);
    if (d.pos >= d.bound) return 0;
    if ((d.pos < d.window_at || d.pos >= window_end) && n >= d.window_size) {
        // A read as large as the window (a name table) goes straight to its place.
        auto want = static_cast<std::size_t>(std::min(static_cast<long long>(n), d.bound - d.pos));
        long got = sys::read_shared(d.file, buf, want, d.pos);
        if (got > 0) d.pos += got;
        return got;
    }
    if (d.pos < d.window_at || d.pos >= window_end) {
        bool skipped = d.window_len > 0 && d.pos - window_end > static_cast<long long>(d.window_size);
        std::size_t want = skipped && n <= WINDOW_AFTER_SKIP ? WINDOW_AFTER_SKIP : d.window_size;
        long got = fill_window(d, d.pos, want);
        if (got <= 0) return got;
    }
    auto from = static_cast<std::size_t>(d.pos - d.window_at);
    std::size_t count = std::min(n, d.window_len - from);
    std::memcpy(buf, d.window.data() + from, count);
    d.pos += static_cast<long long>(count);
    return static_cast<long>(count);
}
long long skip_descriptor(void* ctx, long long n) {
    auto& d = *static_cast<descriptor_bytes*>(ctx);
    long long count = std::max(0LL, std::min(n, d.bound - d.pos));
    d.pos += count;
    return count;
}

long read_stream(void* f, char* buf, std::size_t n) {
    auto* stream = static_cast<sys::textfile*>(f);
    std::size_t got = sys::tread_raw(stream, buf, n);
    return got == 0 && sys::terror(stream) ? -1 : static_cast<long>(got);
}

long long skip_stream(void* f, long long n) { return sys::tskip_raw(static_cast<sys::textfile*>(f), n); }

}  // namespace

archive_source memory_source(memory_bytes& m) { return {&m, read_memory, skip_memory}; }

archive_source stream_source(sys::textfile* f) { return {f, read_stream, skip_stream}; }

archive_source descriptor_source(descriptor_bytes& d) { return {&d, read_descriptor, skip_descriptor}; }

std::string_view read_window(descriptor_bytes& d, long long from, std::size_t n) {
    fill_window(d, from, n);
    return {d.window.data(), d.window_len};
}

}  // namespace velnm
