// The Windows side of the platform: the C runtime's descriptors in binary
// mode, with the line end of text written as a carriage return and a line
// feed; the position of a regular file kept here, so that threads can read
// it at offsets at once; the command line cut into words here, since no
// shell does it.
// Inside the program every name is UTF-8 bytes; the calls that take or
// give a name are the wide ones, so that any file name works whatever the
// system's ANSI code page, and the conversion happens here alone.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sys/platform.h"
#include "sys/startup.h"

// The C runtime must not expand wildcards itself: the start-up does.
extern "C" int _CRT_glob = 0;

// What ends the program when an exception is thrown that nothing catches
// (none is: running out of memory is caught where the listing starts). The
// C++ runtime's own would print the exception's type, and brings its whole
// name demangler into the statically linked program for it, a fifth of the
// program's size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace velnm::sys {

namespace {

constexpr int STDOUT = 1;
constexpr int STDERR = 2;

// UTF-16 text for the wide calls, a zero after it. A vector, not a
// std::wstring, whose members would come whole from the static C++ library.
using wide_text = std::vector<wchar_t>;

// `text` in `code_page` as UTF-16 in `wide`; false when it is not valid
// there (with MB_ERR_INVALID_CHARS among the `flags`).
bool convert(UINT code_page, DWORD flags, std::string_view text, wide_text& wide) {
    wide.assign(1, L'\0');
    if (text.empty()) return true;
    if (text.size() > INT_MAX) return false;
    const int n = static_cast<int>(text.size());
    int len = ::MultiByteToWideChar(code_page, flags, text.data(), n, nullptr, 0);
    if (len == 0) return false;
    wide.assign(static_cast<std::size_t>(len) + 1, L'\0');
    ::MultiByteToWideChar(code_page, flags, text.data(), n, wide.data(), len);
    return true;
}

bool utf8_to_wide(std::string_view text, wide_text& wide) { return convert(CP_UTF8, MB_ERR_INVALID_CHARS, text, wide); }

// A name in UTF-16 for the wide calls. Bytes that are not UTF-8 are read in
// the ANSI code page instead, as a response file saved by an older editor
// holds them.
wide_text to_wide(std::string_view name) {
    wide_text wide;
    if (!utf8_to_wide(name, wide)) convert(CP_ACP, 0, name, wide);
    return wide;
}

// UTF-16 from the system as UTF-8 bytes.
std::string to_utf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int n = static_cast<int>(wide.size());
    int len = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, text.data(), len, nullptr, nullptr);
    return text;
}

// True when `fd` is a console: the NUL device and other character devices
// are not, although the C runtime's _isatty says they are.
bool is_console(int fd) {
    DWORD mode;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

// Whether standard output (STDOUT) or standard error is a console, asked
// once: the answer holds for the whole run, and each question is a call
// into the system (under Wine a round trip to its server) that a listing
// written in many pieces would otherwise make for every piece.
bool stream_is_console(int fd) {
    // Bit 0 standard output, bit 1 standard error; -1 before the question.
    static std::atomic<int> consoles{-1};
    int known = consoles.load(std::memory_order_relaxed);
    if (known < 0) {
        known = (is_console(STDOUT) ? 1 : 0) | (is_console(STDERR) ? 2 : 0);
        consoles.store(known, std::memory_order_relaxed);
    }
    return (known & (fd == STDOUT ? 1 : 2)) != 0;
}

// Copies `n` bytes of text to `out`, which has room for 2 * n, each line
// feed as CR LF; gives the end of the copy. The whole listing passes
// through here, on the thread that writes it: 16 bytes are stored at once,
// as far as the first line feed among them, which then gets its carriage
// return. The rest takes no branch a byte: a carriage return is stored
// before each byte and kept only before a line feed.
char* put_dos_text(char* out, const char* buf, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each store of 16 bytes stays within the room: `out` is at most 2 * i.
    const __m128i lf = _mm_set1_epi8('\n');
    while (n - i >= 16) {
        __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
        auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, lf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), group);
        if (lfs == 0) {
            out += 16;
            i += 16;
            continue;
        }
        auto before = static_cast<std::size_t>(__builtin_ctz(lfs));
        out[before] = '\r';
        out[before + 1] = '\n';
        out += before + 2;
        i += before + 1;
    }
#endif
    for (; i < n; ++i) {
        char c = buf[i];
        *out = '\r';
        out += c == '\n';
        *out++ = c;
    }
    return out;
}

// Writes `text` to `fd`, standard output or standard error. A console is
// given UTF-8 text as characters, so that a name shows as it is whatever
// the console's code page; any other bytes, and everything written
// elsewhere, go as they are.
bool put_text(int fd, std::string_view text) {
    wide_text wide;
    if (!stream_is_console(fd) || !utf8_to_wide(text, wide)) return raw_write(fd, text.data(), text.size());
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const wchar_t* at = wide.data();
    std::size_t left = wide.size() - 1;
    while (left > 0) {
        DWORD put = 0;
        DWORD ask = left > 16 * 1024 ? 16 * 1024 : static_cast<DWORD>(left);
        if (!::WriteConsoleW(h, at, ask, &put, nullptr) || put == 0) return false;
        at += put;
        left -= put;
    }
    return true;
}

// Writes text to `fd` with DOS line ends, in pieces of bounded size that
// never cut a UTF-8 character in two.
bool write_text(int fd, const char* buf, std::size_t n) {
    constexpr std::size_t chunk = 32 * 1024;
    std::string piece(2 * (n < chunk ? n : chunk), '\0');
    for (std::size_t at = 0, end; at < n; at = end) {
        end = n - at < chunk ? n : at + chunk;
        while (end < n && end - at > 4 && (static_cast<unsigned char>(buf[end]) & 0xC0) == 0x80) --end;
        const char* piece_end = put_dos_text(piece.data(), buf + at, end - at);
        if (!put_text(fd, {piece.data(), static_cast<std::size_t>(piece_end - piece.data())})) return false;
    }
    return true;
}

// Where the program's name (entry 0 of the command line) ends: at the first
// blank or tab outside double quotes, each quote opening or closing a quoted
// stretch. The name, its quotes removed, goes to `name`.
std::size_t program_name_end(std::string_view line, std::string& name) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t')) break;
        else name += c;
    }
    return i;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where the part of `s` that begins at `from` ends, its separator included.
std::size_t through_part(std::string_view s, std::size_t from) {
    while (from < s.size() && !is_separator(s[from])) ++from;
    return from < s.size() ? from + 1 : from;
}

// Where a drive ("C:") that begins at `at` ends; `at` when there is none.
std::size_t after_drive(std::string_view path, std::size_t at) {
    if (at + 1 >= path.size() || path[at + 1] != ':') return at;
    char c = path[at];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? at + 2 : at;
}

// True when `s` begins with "UNC" and a separator, in any case.
bool is_unc_mark(std::string_view s) {
    return s.size() >= 4 && (s[0] | 0x20) == 'u' && (s[1] | 0x20) == 'n' && (s[2] | 0x20) == 'c' && is_separator(s[3]);
}

// Makes the pages of buf[0..n) present for writing, their bytes unchanged,
// before a read into them. The system checks a read's whole buffer before
// it reads (Wine reads, then writes back, a byte of each page): on a page
// not yet touched the read maps a shared page of zeros, and the write then
// copies it, which interrupts the processor of every other running thread
// of the process to flush the old mapping; eight workers reading fresh
// buffers spent a tenth of their time so. A locked "or" of zero is a write
// from the start: the page comes at once, with no copy and no flush.
void touch_for_writing(char* buf, std::size_t n) {
    constexpr std::size_t page = 4096;
    for (std::size_t i = 0; i < n; i = (i / page + 1) * page)
        std::atomic_ref<char>(buf[i]).fetch_or(0, std::memory_order_relaxed);
}

// Reads up to `n` bytes at `offset` of the file behind `fd` with ReadFile
// at an explicit offset, which threads may do at once on one handle: the
// count, 0 at the end, -1 on error. A read takes at most LONG_MAX bytes,
// what the count can hold, which a DWORD takes as well.
long read_at_offset(int fd, char* buf, std::size_t n, long long offset) {
    if (fd < 0 || offset < 0) return -1;
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at{};
    auto where = static_cast<unsigned long long>(offset);
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD ask = n > LONG_MAX ? DWORD{LONG_MAX} : static_cast<DWORD>(n);
    touch_for_writing(buf, ask);
    DWORD got = 0;
    if (::ReadFile(h, buf, ask, &got, &at)) return static_cast<long>(got);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Reads up to `n` bytes where the system's file pointer stands.
long read_at_pointer(int fd, char* buf, std::size_t n) {
    auto ask = static_cast<unsigned>(n > INT_MAX ? INT_MAX : n);
    touch_for_writing(buf, ask);
    return ::_read(fd, buf, ask);
}

// A read at an offset moves the system's file pointer too, on a handle
// opened for synchronous reads as the C runtime opens them; once workers
// read a file at offsets, the pointer is theirs. So a regular file opened
// to read keeps its position here: its reads in order go through the
// pointer until a read at an offset has been made of it (under Wine a read
// at an offset costs a round trip to the server more), and from then on
// they are reads at the position kept. A second descriptor of it shares
// the pointer, and reads at its own position from the start.
struct read_position {
    bool kept;                     // a regular file opened by raw_open_read, or raw_dup of one
    std::atomic<bool> at_offsets;  // the system's file pointer is not to be relied on
    long long at;                  // where the next read in order begins
};
constexpr int POSITIONS_MAX = 2048;  // the C runtime's descriptors
read_position positions[POSITIONS_MAX];

read_position* position_of(int fd) {
    if (fd < 0 || fd >= POSITIONS_MAX || !positions[fd].kept) return nullptr;
    return &positions[fd];
}

// Starts keeping the position of `fd`, at `at`; `at_offsets` when the
// system's file pointer is not to be relied on from the start.
void keep_position(int fd, long long at, bool at_offsets) {
    if (fd < 0 || fd >= POSITIONS_MAX) return;
    positions[fd].at_offsets = at_offsets;
    positions[fd].at = at;
    positions[fd].kept = true;
}

// The next read in order of a file whose position is kept.
long read_in_order(int fd, read_position& pos, char* buf, std::size_t n) {
    long got;
    if (pos.at_offsets.load()) {
        got = read_at_offset(fd, buf, n, pos.at);
    } else {
        got = read_at_pointer(fd, buf, n);
        // A read at an offset that began meanwhile may have moved the
        // pointer before this read: it is made again at the position.
        if (pos.at_offsets.load()) got = read_at_offset(fd, buf, n, pos.at);
    }
    if (got > 0) pos.at += got;
    return got;
}

}  // namespace

namespace {

// The size of the file open on `fd` as raw_open_read gives it; false for a
// directory or when the system cannot tell.
bool size_of(int fd, long long* size) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) return false;
    if (size != nullptr)
        *size = (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<long long>(st.st_size)
                : (st.st_mode & _S_IFMT) == _S_IFIFO ? -1
                                                     : -2;
    return true;
}

}  // namespace

int raw_open_read(const char* path, long long* size) {
    int fd = ::_wopen(to_wide(path).data(), _O_RDONLY | _O_BINARY);
    if (fd < 0) return -1;
    long long got;
    if (!size_of(fd, &got)) {
        ::_close(fd);
        return -1;
    }
    if (size != nullptr) *size = got;
    if (got >= 0) keep_position(fd, 0, false);  // a regular file
    return fd;
}

int raw_open_stdin(long long* size) {
    int fd = ::_dup(0);
    if (fd < 0) return -1;
    long long got = -1;
    if (!size_of(fd, &got)) {
        ::_close(fd);
        return -1;
    }
    // Bytes as they are: the line read drops the carriage returns itself.
    ::_setmode(fd, _O_BINARY);
    // A regular file is read in order from where it stands, as a pipe.
    if (size != nullptr) *size = got >= 0 ? -1 : got;
    return fd;
}

int raw_open_create(const char* path) {
    return ::_wopen(to_wide(path).data(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

long raw_read(int fd, char* buf, std::size_t n) {
    read_position* pos = position_of(fd);
    return pos != nullptr ? read_in_order(fd, *pos, buf, n) : read_at_pointer(fd, buf, n);
}

bool raw_write(int fd, const char* buf, std::size_t n) {
    while (n > 0) {
        int put = ::_write(fd, buf, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
        if (put <= 0) return false;
        buf += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void raw_close(int fd) {
    if (read_position* pos = position_of(fd)) pos->kept = false;
    ::_close(fd);
}

// The second descriptor shares the system's file pointer with the first,
// which reads at offsets of the first may move at any time: its reads in
// order are reads at a position of its own, from where the first one's
// stands.
int raw_dup(int fd) {
    int second = ::_dup(fd);
    read_position* pos = position_of(fd);
    if (second >= 0 && pos != nullptr) keep_position(second, pos->at, true);
    return second;
}

long raw_read_at(int fd, char* buf, std::size_t n, long long offset) {
    // Only a regular file is read at an offset: on a pipe ReadFile would
    // take the bytes waiting, whatever the offset.
    read_position* pos = position_of(fd);
    if (pos == nullptr) return -1;
    pos->at_offsets.store(true);
    return read_at_offset(fd, buf, n, offset);
}

bool raw_seek(int fd, long long offset) {
    if (offset < 0) return false;
    read_position* pos = position_of(fd);
    bool through_pointer = pos == nullptr || !pos->at_offsets.load();
    if (through_pointer && ::_lseeki64(fd, offset, SEEK_SET) != offset) return false;
    if (pos != nullptr) pos->at = offset;
    return true;
}

void give_back_free_memory() {}

int available_processors() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// No file can be named "/?" here; cmd's own commands answer it with their help.
const char* const SYSTEM_HELP_WORD = "/?";

const char* const PATH_SEPARATORS = "/\\";
const bool WILDCARDS_FOLD_CASE = true;

// No name opens an inherited descriptor here: every name is a file's, a
// device's or a pipe's own.
bool names_open_descriptor(std::string_view) { return false; }

std::size_t path_root_length(std::string_view path) {
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return after_drive(path, 0);
    // "\\?\" and "\\.\" lead to a drive ("\\?\C:") or a share
    // ("\\?\UNC\server\share\"); "\\server\share\" is a share.
    std::size_t at = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
        at = 4;
        if (after_drive(path, at) != at) return after_drive(path, at);
        if (!is_unc_mark(path.substr(at))) return through_part(path, at);
        at += 4;
    }
    return through_part(path, through_part(path, at));
}

std::vector<dir_entry> list_directory(const std::string& dir) {
    std::vector<dir_entry> entries;
    std::string query = dir;
    if (!query.empty() && query.back() != '/' && query.back() != '\\' && query.back() != ':') query += '\\';
    query += '*';
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW(to_wide(query).data(), &found);
    if (h == INVALID_HANDLE_VALUE) return entries;
    do entries.push_back({to_utf8(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0});
    while (::FindNextFileW(h, &found));
    ::FindClose(h);
    return entries;
}

bool path_exists(const char* path) { return ::GetFileAttributesW(to_wide(path).data()) != INVALID_FILE_ATTRIBUTES; }

std::vector<word> command_words(int, char**) {
    // The program's name follows the system's own rule; the rest is cut by
    // the same rules as a response file, and its wildcards are expanded.
    std::string line = to_utf8(::GetCommandLineW());
    std::vector<word> words(1);
    words[0].quoted = true;
    std::size_t end = program_name_end(line, words[0].text);
    for (word& w : split_words(std::string_view(line).substr(end))) words.push_back(std::move(w));
    return words;
}

void protect_standard_streams() {
    // The platform layer writes the line ends itself.
    ::_setmode(STDOUT, _O_BINARY);
    ::_setmode(STDERR, _O_BINARY);
}

bool stdout_is_terminal() { return stream_is_console(STDOUT); }

void enlarge_stdout_pipe() {}

bool write_stdout(const char* buf, std::size_t n) { return write_text(STDOUT, buf, n); }

bool write_stdout_parts(const out_part* parts, int n) {
    for (int i = 0; i < n; ++i)
        if (!write_text(STDOUT, parts[i].data, parts[i].len)) return false;
    return true;
}

void write_stderr(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (std::string_view part : parts) n += part.size();
    std::string message(2 * n, '\0');
    char* end = message.data();
    for (std::string_view part : parts) end = put_dos_text(end, part.data(), part.size());
    put_text(STDERR, {message.data(), static_cast<std::size_t>(end - message.data())});
}

// The kind of an input named by path, as raw_open_read would find it,
// without keeping it open.
long long raw_path_size(const char* path) {
    struct _stat64 st;
    if (::_wstat64(to_wide(path).data(), &st) != 0) return -3;
    switch (st.st_mode & _S_IFMT) {
    case _S_IFREG: return static_cast<long long>(st.st_size);
    case _S_IFDIR: return -3;
    case _S_IFIFO: return -1;
    default: return -2;
    }
}

bool raw_input_waiting(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD avail = 0;
    // A pipe tells what it holds; a pipe whose writer is gone fails, which
    // counts as waiting, so that the read tells the end.
    if (::GetFileType(h) == FILE_TYPE_PIPE) return !::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0;
    return true;
}

void enlarge_input_pipe(int) {}

namespace {

struct thread_start {
    void (*run)(void*);
    void* arg;
};

DWORD WINAPI thread_main(LPVOID p) {
    thread_start start = *static_cast<thread_start*>(p);
    delete static_cast<thread_start*>(p);
    start.run(start.arg);
    return 0;
}

}  // namespace

bool start_thread(void (*run)(void*), void* arg) {
    auto* start = new (std::nothrow) thread_start{run, arg};
    if (start == nullptr) return false;
    HANDLE h = ::CreateThread(nullptr, THREAD_STACK_SIZE, thread_main, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == nullptr) {
        delete start;
        return false;
    }
    ::CloseHandle(h);
    return true;
}

long long address_space_limit() { return -1; }

long long open_files_limit() { return -1; }

}  // namespace velnm::sys
