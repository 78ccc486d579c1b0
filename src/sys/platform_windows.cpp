// The Windows side of the platform: the C runtime's descriptors in binary
// mode, with the line end of text written as a carriage return and a line
// feed; folders listed with FindFirstFile; and the command line cut into
// words here, since no shell does it.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <string>

#include "sys/platform.h"
#include "sys/startup.h"

// The C runtime must not expand wildcards itself: the start-up does.
extern "C" int _CRT_glob = 0;

namespace velnm::sys {

namespace {

constexpr int STDOUT = 1;
constexpr int STDERR = 2;

// Appends `n` bytes of text to `out`, each line feed as CR LF.
void append_text(std::string& out, const char* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') out += '\r';
        out += buf[i];
    }
}

// Writes text to `fd` with DOS line ends, in pieces of bounded size.
bool write_text(int fd, const char* buf, std::size_t n) {
    std::string piece;
    constexpr std::size_t chunk = 32 * 1024;
    for (std::size_t at = 0; at < n; at += chunk) {
        piece.clear();
        append_text(piece, buf + at, n - at < chunk ? n - at : chunk);
        if (!raw_write(fd, piece.data(), piece.size())) return false;
    }
    return true;
}

}  // namespace

int raw_open_read(const char* path) {
    int fd = ::_open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return -1;
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR) != 0) {
        ::_close(fd);
        return -1;
    }
    return fd;
}

int raw_open_create(const char* path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

long raw_read(int fd, char* buf, std::size_t n) {
    return ::_read(fd, buf, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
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

void raw_close(int fd) { ::_close(fd); }

const char* const PATH_SEPARATORS = "/\\";
const bool WILDCARDS_FOLD_CASE = true;

std::vector<dir_entry> list_directory(const std::string& dir) {
    std::vector<dir_entry> entries;
    std::string query = dir;
    if (!query.empty() && query.back() != '/' && query.back() != '\\' && query.back() != ':') query += '\\';
    query += '*';
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA(query.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return entries;
    do entries.push_back({found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0});
    while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return entries;
}

bool path_exists(const char* path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::vector<word> command_words(int argc, char** argv) {
    // The program's name is the first word of the command line: quoted or
    // up to the first blank, with no escapes. The rest is cut by the same
    // rules as a response file, and its wildcards are expanded.
    std::string_view line = ::GetCommandLineA();
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        std::size_t close = line.find('"', 1);
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    std::vector<word> words{{argc > 0 ? argv[0] : "velnm", true}};
    for (word& w : split_words(line.substr(i))) words.push_back(std::move(w));
    return words;
}

void protect_standard_streams() {
    // The platform layer writes the line ends itself.
    ::_setmode(STDOUT, _O_BINARY);
    ::_setmode(STDERR, _O_BINARY);
}

bool stdout_is_terminal() { return ::_isatty(STDOUT) != 0; }

void enlarge_stdout_pipe() {}

bool write_stdout(const char* buf, std::size_t n) { return write_text(STDOUT, buf, n); }

void write_stderr(std::initializer_list<std::string_view> parts) {
    std::string message;
    for (std::string_view part : parts) append_text(message, part.data(), part.size());
    raw_write(STDERR, message.data(), message.size());
}

}  // namespace velnm::sys
