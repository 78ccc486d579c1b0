// Text-mode files: read as lines in which every carriage return is dropped
// (the byte after it taken unchanged) and a Ctrl-Z byte ends the file.
// Streams come from a small fixed pool with their buffers, so opening,
// reading and closing allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sys/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velnm::sys {

/// An open stream. Its fields are the line read's; nothing else uses them.
struct textfile {
    int fd = -1;
    long long size = -1;      // of a regular file when opened to read; -1 a pipe, -2 a device
    bool in_use = false;
    bool ended = false;       // the text has ended: the input's end, a Ctrl-Z, an error or its limit
    bool drained = false;     // the system has given the end or failed: nothing more to ask of it
    bool failed = false;      // a read failed
    bool keep_next = false;   // a carriage return ended the last block: keep the next byte
    bool raw_crs = false;     // from pos on, the block's carriage returns are still in it
    char* block = nullptr;
    char* spare = nullptr;    // the block's twin: text with carriage returns is translated into it
    std::size_t pos = 0;      // next byte of block to deliver
    std::size_t len = 0;      // bytes of block that hold text
    // Raw bytes peeked at and not taken yet, at block[peek_at..peek_at + peeked).
    std::size_t peek_at = 0;
    std::size_t peeked = 0;
    long long offset = 0;     // the file position, from the opening or the last tseek; -1 unknown
    long long limit = -1;     // raw bytes the text may still take; -1: all there are
    long long taken = 0;      // raw bytes the text has taken since its limit was set
};

/// At most this many streams are open at once.
constexpr int TEXTFILE_MAX = 8;
/// Bytes asked of the system per read.
constexpr std::size_t TEXTFILE_BLOCK = 128 * 1024;

/// Opens the input named `path` for reading, as every reader of inputs
/// does, "-" being standard input: the descriptor, or -1 when it cannot be
/// opened or is a folder; `size` as raw_open_read (raw_open_stdin for "-")
/// gives it.
int open_input(const char* path, long long* size);
/// The same, for threads to share; not open (with no size) when `path` is
/// no regular file.
shared_file open_shared(const char* path, long long* size);
/// Whether the input named `path` is a descriptor this process has open
/// already ("-", /dev/stdin, /dev/fd/N), whose every opening shares one
/// place in the file: what one reading of it takes, the next does not see.
bool names_shared_descriptor(const char* path);
/// What the input named `path` is, without reading it, as raw_path_size
/// tells it ("-" as raw_open_stdin does).
long long input_size(const char* path);
/// Opens `path` to read, or to create (emptying an existing file) when
/// `create` is set. Null when the system refuses, when the path names a
/// directory, or when every stream is in use.
textfile* topen(const char* path, bool create);
/// A stream over the descriptor `fd`, open to read, which it takes over
/// (closed by tclose); null when every stream is in use (`fd` is then
/// closed).
textfile* tadopt(int fd, long long size);
/// The bounded line read: stores bytes into `buf` until it has stored a
/// line feed (kept) or `size` - 1 bytes, or the file ends, then a zero
/// byte. Gives the count stored, or 0, storing nothing, when the file ended
/// or failed before the first byte. `newline`, when given, tells whether
/// the bytes stored end with the line feed.
inline int tgets(char* buf, int size, textfile* f, bool* newline = nullptr);
/// True once a read of `f` has failed.
inline bool terror(const textfile* f) { return f->failed; }
/// Reads up to `n` raw bytes, untranslated, for a caller that walks the
/// file's layout: the count, or 0 once the file has ended or a read failed
/// (which terror then tells). Bytes that tgets has taken into its block are
/// not read again; bytes peeked at are read first.
std::size_t tread_raw(textfile* f, char* buf, std::size_t n);
/// True when bytes of `f` can be had without waiting: peeked at already,
/// or waiting in the pipe or terminal it reads.
bool twaiting(const textfile* f);
/// Passes over `n` raw bytes, by a seek in a regular file: the count passed,
/// fewer at the end of the file, -1 when a read or the seek fails (which
/// marks the stream failed).
long long tskip_raw(textfile* f, long long n);
/// Reads the first raw bytes of a stream just opened, one read of the
/// system at a time, until it holds `n` (at most TEXTFILE_BLOCK), the input
/// ends or fails, or `go_on` says of the bytes so far that they are enough;
/// gives them. They stay the stream's next bytes, for the line read and
/// tread_raw alike, so a terminal is asked for no more than they need.
const char* tpeek(textfile* f, std::size_t n, bool (*go_on)(const char*, std::size_t), std::size_t* got);
/// Makes the next `n` raw bytes a text of their own for the line read: it
/// starts afresh (no carriage return waiting) and ends after them, or at a
/// Ctrl-Z among them, having read no byte past them from the system.
void tlimit(textfile* f, long long n);
/// The raw bytes that the line read has taken from the system since
/// tlimit: those of the limited text it has read or passed over.
inline long long tlimit_taken(const textfile* f) { return f->taken; }
/// Starts the stream again at `offset`, as if just opened there: the line
/// read goes on from that byte; false, the stream failed as by a read, when
/// the system refuses.
bool tseek(textfile* f, long long offset);
/// The text the line read holds and has not given yet, where it lies in
/// the block: `raw` when its carriage returns are still in it. Its lines
/// may be taken from there (ttake) instead of by tgets; 64 bytes past it
/// may be read.
struct held_text {
    const char* text;
    std::size_t n;
    bool raw;
};
inline held_text theld(const textfile* f) { return {f->block + f->pos, f->len - f->pos, f->raw_crs}; }
/// Takes the first `n` bytes of the held text, lines that end in a line
/// feed, as if tgets had given them.
inline void ttake(textfile* f, std::size_t n) { f->pos += n; }
/// Copies the next line piece of text[0..left) to `dst` (WINDOW bytes of
/// room) as tgets stores it: without its line feed, 127 bytes at most; gives
/// the bytes it took.
std::size_t take_line_piece(char* dst, const char* text, std::size_t left);
/// The same for raw text whose carriage returns are still in it (none
/// waiting before it): each is dropped and the byte after it kept; gives the
/// raw bytes it took.
std::size_t take_raw_line_piece(char* dst, const char* raw, std::size_t left);
/// A stream of its own over the shared file `f`, read in order from where
/// tseek puts it; null when none can be had.
textfile* tadopt_shared(shared_file f);
/// When `f` reads a pipe, asks for a larger pipe buffer for it.
void tenlarge_pipe(textfile* f);
/// Writes `n` bytes to a stream opened to create; false when that fails.
bool twrite(textfile* f, const char* data, std::size_t n);
/// Closes `f` and gives its slot back to the pool.
void tclose(textfile* f);

namespace textfile_detail {

// Most lines are short and lie wholly inside the block: the line read's
// fast path looks for the line feed in the next WINDOW bytes, which hold a
// whole piece, and copies them in chunks of 16 as it goes. It sits here,
// inline, because it runs once for every line of every file.
constexpr std::size_t WINDOW = 128;

// Copies from `src` the piece that ends with the first line feed, or the
// first WINDOW - 1 bytes when none stands there, to `dst`. Both hold at
// least WINDOW bytes; bytes copied past the piece lie behind its end.
inline std::size_t copy_window_piece(char* dst, const char* src, bool& newline) {
    constexpr std::size_t room = WINDOW - 1;
#if defined(__SSE2__)
    // The first 64 bytes hold nearly every line: they are searched as one
    // mask, so that the line's length costs no mispredicted branch.
    const __m128i lf = _mm_set1_epi8('\n');
    auto hits_at = [&](std::size_t i) -> std::uint64_t {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), chunk);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    };
    std::uint64_t hits = hits_at(0) | hits_at(16) << 16 | hits_at(32) << 32 | hits_at(48) << 48;
    if (hits != 0) {
        newline = true;
        return static_cast<std::size_t>(__builtin_ctzll(hits)) + 1;
    }
    for (std::size_t i = 64; i < WINDOW; i += 16) {
        if (std::uint64_t h = hits_at(i); h != 0) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(h));
            newline = at < room;
            return newline ? at + 1 : room;
        }
    }
    newline = false;
    return room;
#else
    const auto* nl = static_cast<const char*>(std::memchr(src, '\n', room));
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - src) + 1 : room;
    std::memcpy(dst, src, take);
    newline = nl != nullptr;
    return take;
#endif
}

// A block with carriage returns is not translated before it is read: most
// of its lines end in CR LF and hold no other carriage return, and those are
// taken straight from the raw bytes, the CR LF stored as a line feed. Gives
// the count stored and in `used` the raw bytes taken, or 0 for a line that
// needs the whole rule (its line feed not among the first 64 bytes, or a
// carriage return elsewhere in it).
inline std::size_t copy_crlf_line(char* dst, const char* src, std::size_t& used) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t lfs = 0, crs = 0;
    for (std::size_t i = 0; i < 64; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), chunk);
        lfs |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)))} << i;
        crs |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)))} << i;
    }
    if (lfs == 0) return 0;
    auto at = static_cast<std::size_t>(__builtin_ctzll(lfs));
    std::uint64_t line_crs = crs & (lfs ^ (lfs - 1));  // the CRs up to the line feed
    used = at + 1;
    if (line_crs == 0) return at + 1;
    if (at == 0 || line_crs != std::uint64_t{1} << (at - 1)) return 0;
    dst[at - 1] = '\n';
    return at;
#else
    const auto* nl = static_cast<const char*>(std::memchr(src, '\n', 64));
    if (nl == nullptr) return 0;
    auto at = static_cast<std::size_t>(nl - src);
    const void* first_cr = std::memchr(src, '\r', at);
    used = at + 1;
    std::memcpy(dst, src, at + 1);
    if (first_cr == nullptr) return at + 1;
    if (first_cr != nl - 1) return 0;
    dst[at - 1] = '\n';
    return at;
#endif
}

// The general line read, for pieces that reach past the block and buffers
// of other sizes; `room` is the buffer's size less one.
int tgets_across(char* buf, std::size_t room, textfile* f, bool* newline);

}  // namespace textfile_detail

inline int tgets(char* buf, int size, textfile* f, bool* newline) {
    using namespace textfile_detail;
    if (static_cast<std::size_t>(size) == WINDOW && f->len - f->pos >= WINDOW) {
        bool ends_line = true;
        std::size_t n, used;
        if (!f->raw_crs) {
            n = used = copy_window_piece(buf, f->block + f->pos, ends_line);
        } else if ((n = copy_crlf_line(buf, f->block + f->pos, used)) == 0) {
            return tgets_across(buf, WINDOW - 1, f, newline);
        }
        f->pos += used;
        buf[n] = '\0';
        if (newline != nullptr) *newline = ends_line;
        return static_cast<int>(n);
    }
    return tgets_across(buf, size > 1 ? static_cast<std::size_t>(size - 1) : 0, f, newline);
}

}  // namespace velnm::sys
