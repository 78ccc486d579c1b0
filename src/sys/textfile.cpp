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

// Past the text of a block, 16 spare bytes that a chunked search may read.
constexpr std::size_t BLOCK_SLACK = 16;

char blocks[TEXTFILE_MAX][TEXTFILE_BLOCK + BLOCK_SLACK];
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

// Copies the bytes of `src` up to and with its first line feed, at most
// `avail` of them, to `dst`, where `cap` (more than `avail`) bytes may be
// written. Gives the count copied and whether it ends with the line feed.
// Lines are short and many: a chunk of 16 bytes is searched and copied at
// once, and the bytes copied past the line feed are overwritten later.
std::size_t copy_to_newline(char* dst, std::size_t cap, const char* src, std::size_t avail, bool& newline) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= cap) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), chunk);
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        if (hits != 0) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
            if (at < avail) {
                newline = true;
                return at + 1;
            }
        }
        i += 16;
        if (i >= avail) {
            newline = false;
            return avail;
        }
    }
#endif
    for (; i < avail; ++i)
        if ((dst[i] = src[i]) == '\n') {
            newline = true;
            return i + 1;
        }
    newline = false;
    return avail;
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
    const std::size_t room = size > 1 ? static_cast<std::size_t>(size - 1) : 0;
    std::size_t n = 0;
    bool ends_line = false;
    while (n < room && !ends_line) {
        if (f->pos == f->len && !fill(f)) break;
        std::size_t avail = f->len - f->pos;
        if (avail > room - n) avail = room - n;
        std::size_t take = copy_to_newline(buf + n, room + 1 - n, f->block + f->pos, avail, ends_line);
        n += take;
        f->pos += take;
    }
    if (newline != nullptr) *newline = ends_line;
    if (n == 0) return 0;
    buf[n] = '\0';
    return static_cast<int>(n);
}

bool terror(const textfile* f) { return f->failed; }

bool twrite(textfile* f, const char* data, std::size_t n) { return raw_write(f->fd, data, n); }

void tclose(textfile* f) {
    raw_close(f->fd);
    f->in_use = false;
}

}  // namespace velnm::sys
