#include "sys/textfile.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sys/platform.h"

namespace velnm::sys {

struct textfile {
    int fd;
    bool in_use;
    bool ended;      // no more bytes to ask of the system: end, Ctrl-Z or error
    bool failed;     // a read failed
    bool keep_next;  // a carriage return ended the last block: keep the next byte
    char* block;
    std::size_t pos;  // next byte of block to deliver
    std::size_t len;  // bytes of block that hold translated text
};

namespace {

constexpr char CR = '\r';
constexpr char CTRL_Z = 0x1a;

// Most lines are short and lie wholly inside the block: the line read's
// fast path looks for the line feed in the next WINDOW bytes, which fits a
// whole piece, and copies them in chunks of 16 as it goes.
constexpr std::size_t WINDOW = 128;

char blocks[TEXTFILE_MAX][TEXTFILE_BLOCK];
textfile pool[TEXTFILE_MAX];

// The slow path of the translation, from the first carriage return of the
// block on: drops each carriage return, keeps the byte after it whatever it
// is, and stops at a Ctrl-Z. Gives the new end of the text.
char* translate_from(textfile* f, char* w, const char* end) {
    const char* r = w;
    while (r < end) {
        char c = *r++;
        if (c == CR) {
            if (r == end) {
                f->keep_next = true;
                break;
            }
            *w++ = *r++;
        } else if (c == CTRL_Z) {
            f->ended = true;
            break;
        } else {
            *w++ = c;
        }
    }
    return w;
}

// Translates the `n` bytes just read into block. Most blocks hold neither a
// carriage return nor a Ctrl-Z and are taken as they stand.
std::size_t translate(textfile* f, std::size_t n) {
    char* text = f->block;
    char* end = text + n;
    char* from = text;
    if (f->keep_next) {
        f->keep_next = false;
        ++from;
    }
    auto* z = static_cast<char*>(std::memchr(from, CTRL_Z, static_cast<std::size_t>(end - from)));
    char* stop = z != nullptr ? z : end;
    auto* cr = static_cast<char*>(std::memchr(from, CR, static_cast<std::size_t>(stop - from)));
    if (cr == nullptr) {
        if (z != nullptr) f->ended = true;
        return static_cast<std::size_t>(stop - text);
    }
    return static_cast<std::size_t>(translate_from(f, cr, end) - text);
}

// Refills the block with the next translated text; false when none is left.
bool fill(textfile* f) {
    while (!f->ended) {
        long got = raw_read(f->fd, f->block, TEXTFILE_BLOCK);
        if (got <= 0) {
            f->ended = true;
            f->failed = got < 0;
            return false;
        }
        f->pos = 0;
        f->len = translate(f, static_cast<std::size_t>(got));
        if (f->len > 0) return true;
    }
    return false;
}

// Copies from `src` the piece that ends with the first line feed, or the
// first WINDOW - 1 bytes when none stands there, to `dst`. Both hold at
// least WINDOW bytes; bytes copied past the piece lie behind its end.
std::size_t copy_window_piece(char* dst, const char* src, bool& newline) {
    constexpr std::size_t room = WINDOW - 1;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t i = 0; i < WINDOW; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), chunk);
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        if (hits != 0) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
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

// The general line read, for pieces that reach past the block. Kept out of
// line so that the fast path stays small enough to be inlined.
[[gnu::noinline]] int tgets_across(char* buf, std::size_t room, textfile* f, bool* newline) {
    std::size_t n = 0;
    const char* nl = nullptr;
    while (n < room && nl == nullptr) {
        if (f->pos == f->len && !fill(f)) break;
        const char* src = f->block + f->pos;
        std::size_t avail = f->len - f->pos;
        if (avail > room - n) avail = room - n;
        nl = static_cast<const char*>(std::memchr(src, '\n', avail));
        std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - src) + 1 : avail;
        std::memcpy(buf + n, src, take);
        n += take;
        f->pos += take;
    }
    if (newline != nullptr) *newline = nl != nullptr;
    if (n == 0) return 0;
    buf[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

textfile* topen(const char* path, bool create) {
    textfile* f = nullptr;
    for (int i = 0; i < TEXTFILE_MAX && f == nullptr; ++i)
        if (!pool[i].in_use) f = &pool[i];
    if (f == nullptr) return nullptr;
    int fd = create ? raw_open_create(path) : raw_open_read(path);
    if (fd < 0) return nullptr;
    *f = textfile{fd, true, false, false, false, blocks[f - pool], 0, 0};
    return f;
}

int tgets(char* buf, int size, textfile* f, bool* newline) {
    if (static_cast<std::size_t>(size) == WINDOW && f->len - f->pos >= WINDOW) {
        bool ends_line;
        std::size_t n = copy_window_piece(buf, f->block + f->pos, ends_line);
        f->pos += n;
        buf[n] = '\0';
        if (newline != nullptr) *newline = ends_line;
        return static_cast<int>(n);
    }
    return tgets_across(buf, size > 1 ? static_cast<std::size_t>(size - 1) : 0, f, newline);
}

bool terror(const textfile* f) { return f->failed; }

bool twrite(textfile* f, const char* data, std::size_t n) { return raw_write(f->fd, data, n); }

void tclose(textfile* f) {
    raw_close(f->fd);
    f->in_use = false;
}

}  // namespace velnm::sys
