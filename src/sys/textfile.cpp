#include "sys/textfile.h"

#include <atomic>
#include <cstring>

#include "sys/platform.h"
#include "sys/textmode.h"

namespace velnm::sys {

namespace {

constexpr char CR = '\r';
// Each block lies where a read from a file offset that begins a page is
// placed, as every buffer a read fills is (read_placement). The block's
// spare bytes after it let the line walk read past the text.
alignas(PAGE) char blocks[TEXTFILE_MAX][2][TEXTFILE_BLOCK + PAGE];
textfile pool[TEXTFILE_MAX];

// Takes in the `n` bytes just read into block: the file ends at its first
// Ctrl-Z. Carriage returns before it are dropped as the line read takes
// each line; only a block whose first byte a carriage return before it
// keeps is translated here, into the spare block, which then becomes the
// block. Most blocks hold neither and are taken as they stand.
std::size_t translate(textfile* f, std::size_t n) {
    char* text = f->block;
    auto* z = static_cast<char*>(std::memchr(text, CTRL_Z, n));
    char* stop = z != nullptr ? z : text + n;
    if (z != nullptr) f->ended = true;
    f->raw_crs = false;
    if (!f->keep_next || stop == text) {
        f->raw_crs = std::memchr(text, CR, static_cast<std::size_t>(stop - text)) != nullptr;
        return static_cast<std::size_t>(stop - text);
    }
    f->keep_next = false;
    char* translated = f->spare;
    translated[0] = text[0];
    bool pending = false;
    std::size_t after = drop_carriage_returns(text + 1, static_cast<std::size_t>(stop - text - 1), translated + 1, pending);
    f->keep_next = pending && !f->ended;  // the byte after it opens the next block
    f->spare = text;
    f->block = translated;
    return 1 + after;
}

// Up to `n` bytes from the system: the count, 0 at the end, -1 when the
// read failed; after the end or a failure the system is not asked again.
long system_read(textfile* f, char* buf, std::size_t n) {
    if (f->drained) return f->failed ? -1 : 0;
    long got = raw_read(f->fd, buf, n);
    if (got <= 0) {
        f->drained = true;
        f->failed = f->failed || got < 0;
        return got;
    }
    if (f->offset >= 0) f->offset += got;
    return got;
}

// Up to `n` raw bytes of the input: those peeked at first, then from the
// system.
long next_raw(textfile* f, char* buf, std::size_t n) {
    if (f->peeked == 0) return system_read(f, buf, n);
    std::size_t k = n < f->peeked ? n : f->peeked;
    std::memmove(buf, f->block + f->peek_at, k);
    f->peek_at += k;
    f->peeked -= k;
    return static_cast<long>(k);
}

// Refills the block with the next translated text; false when none is left.
bool fill(textfile* f) {
    while (!f->ended) {
        std::size_t want = TEXTFILE_BLOCK;
        if (f->limit >= 0 && static_cast<unsigned long long>(f->limit) < want) want = static_cast<std::size_t>(f->limit);
        bool after_peek = f->peeked > 0;
        long got = want > 0 ? next_raw(f, f->block, want) : 0;
        // A regular file, whose reads never wait, goes on after the bytes
        // peeked at in the same block, so that later reads begin where
        // blocks of the file begin.
        if (after_peek && got > 0 && f->size >= 0 && static_cast<std::size_t>(got) < want) {
            long more = system_read(f, f->block + got, want - static_cast<std::size_t>(got));
            if (more > 0) got += more;
        }
        if (got <= 0) {
            f->ended = true;
            return false;
        }
        if (f->limit >= 0) {
            f->limit -= got;
            f->taken += got;
            f->ended = f->limit == 0;  // these bytes end the text
        }
        f->pos = 0;
        f->len = translate(f, static_cast<std::size_t>(got));
        if (f->len > 0) return true;
    }
    return false;
}

// Takes text up to a line feed (kept) or `room` bytes from a block that
// is translated, up to its end.
std::size_t take_text(textfile* f, char* out, std::size_t room, bool& newline) {
    const char* src = f->block + f->pos;
    std::size_t avail = f->len - f->pos;
    if (avail > room) avail = room;
    const auto* nl = static_cast<const char*>(std::memchr(src, '\n', avail));
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - src) + 1 : avail;
    std::memcpy(out, src, take);
    f->pos += take;
    newline = nl != nullptr;
    return take;
}

// The same from a block whose carriage returns are still in it: each is
// dropped and the byte after it kept, whatever it is; one at the block's
// end keeps the first byte of the next block.
std::size_t take_raw(textfile* f, char* out, std::size_t room, bool& newline) {
    std::size_t n = 0;
    while (n < room && f->pos < f->len) {
        const char* src = f->block + f->pos;
        if (*src == CR) {
            if (++f->pos == f->len) {
                f->keep_next = !f->ended;
                break;
            }
            char c = f->block[f->pos++];
            out[n++] = c;
            if (c == '\n') return newline = true, n;
            continue;
        }
        std::size_t avail = f->len - f->pos;
        if (avail > room - n) avail = room - n;
        const auto* cr = static_cast<const char*>(std::memchr(src, CR, avail));
        auto plain = cr != nullptr ? static_cast<std::size_t>(cr - src) : avail;
        const auto* nl = static_cast<const char*>(std::memchr(src, '\n', plain));
        std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - src) + 1 : plain;
        std::memcpy(out + n, src, take);
        n += take;
        f->pos += take;
        if (nl != nullptr) return newline = true, n;
    }
    return n;
}

}  // namespace

int textfile_detail::tgets_across(char* buf, std::size_t room, textfile* f, bool* newline) {
    std::size_t n = 0;
    bool nl = false;
    while (n < room && !nl) {
        if (f->pos == f->len && !fill(f)) break;
        n += f->raw_crs ? take_raw(f, buf + n, room - n, nl) : take_text(f, buf + n, room - n, nl);
    }
    if (newline != nullptr) *newline = nl;
    if (n == 0) return 0;
    buf[n] = '\0';
    return static_cast<int>(n);
}

namespace {

// "-" is standard input, as for every filter; a file of that name is
// reached as "./-".
bool names_standard_input(const char* path) { return path[0] == '-' && path[1] == '\0'; }

}  // namespace

bool names_shared_descriptor(const char* path) { return names_standard_input(path) || names_open_descriptor(path); }

int open_input(const char* path, long long* size) {
    if (names_standard_input(path)) return raw_open_stdin(size);
    return raw_open_read(path, size);
}

long long input_size(const char* path) {
    if (!names_standard_input(path)) return raw_path_size(path);
    long long size;
    int fd = raw_open_stdin(&size);
    if (fd < 0) return -3;
    raw_close(fd);
    return size;
}

namespace {

// Which streams are taken: claimed at once, so that two threads (the
// parallel listing's filler and its writer) may open streams side by side.
std::atomic<bool> claimed[TEXTFILE_MAX];

textfile* free_stream() {
    for (int i = 0; i < TEXTFILE_MAX; ++i)
        if (!claimed[i].exchange(true, std::memory_order_acquire)) return &pool[i];
    return nullptr;
}

void release(textfile* f) { claimed[f - pool].store(false, std::memory_order_release); }

textfile* start_stream(textfile* f, int fd, long long size) {
    *f = textfile{.fd = fd,
                  .size = size,
                  .in_use = true,
                  .block = read_placement(blocks[f - pool][0], 0),
                  .spare = read_placement(blocks[f - pool][1], 0)};
    return f;
}

}  // namespace

textfile* topen(const char* path, bool create) {
    textfile* f = free_stream();
    if (f == nullptr) return nullptr;
    long long size = -1;
    int fd = create ? raw_open_create(path) : open_input(path, &size);
    if (fd < 0) {
        release(f);
        return nullptr;
    }
    return start_stream(f, fd, size);
}

textfile* tadopt(int fd, long long size) {
    textfile* f = free_stream();
    if (f == nullptr) {
        raw_close(fd);
        return nullptr;
    }
    start_stream(f, fd, size);
    f->offset = -1;  // where the descriptor stands is not known
    return f;
}

std::size_t tread_raw(textfile* f, char* buf, std::size_t n) {
    long got = next_raw(f, buf, n);
    if (got <= 0) {
        f->ended = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

bool twaiting(const textfile* f) { return f->peeked > 0 || raw_input_waiting(f->fd); }

long long tskip_raw(textfile* f, long long n) {
    long long passed = 0;
    if (f->peeked > 0) {
        std::size_t k = static_cast<unsigned long long>(n) < f->peeked ? static_cast<std::size_t>(n) : f->peeked;
        f->peek_at += k;
        f->peeked -= k;
        passed = static_cast<long long>(k);
    }
    if (f->size >= 0 && f->offset >= 0 && !f->drained) {
        // A regular file: a seek to the target, or to the end when it lies beyond.
        long long step = n - passed;
        if (step > f->size - f->offset) step = f->size > f->offset ? f->size - f->offset : 0;
        if (step > 0 && !raw_seek(f->fd, f->offset + step)) {
            f->ended = f->drained = f->failed = true;
            return -1;
        }
        f->offset += step;
        return passed + step;
    }
    // The spare block holds no text between the parts that a skip passes.
    while (passed < n) {
        unsigned long long left = static_cast<unsigned long long>(n - passed);
        long got = system_read(f, f->spare, left < TEXTFILE_BLOCK ? static_cast<std::size_t>(left) : TEXTFILE_BLOCK);
        if (got < 0) return -1;
        if (got == 0) break;
        passed += got;
    }
    return passed;
}

const char* tpeek(textfile* f, std::size_t n, bool (*go_on)(const char*, std::size_t), std::size_t* got) {
    char* head = f->block + f->peek_at;
    if (n > TEXTFILE_BLOCK - f->peek_at) n = TEXTFILE_BLOCK - f->peek_at;
    while (f->peeked < n && go_on(head, f->peeked)) {
        long more = system_read(f, head + f->peeked, n - f->peeked);
        if (more <= 0) break;
        f->peeked += static_cast<std::size_t>(more);
    }
    *got = f->peeked;
    return head;
}

void tlimit(textfile* f, long long n) {
    f->ended = f->keep_next = f->raw_crs = false;
    f->pos = f->len = 0;
    f->limit = n;
    f->taken = 0;
}

bool tseek(textfile* f, long long offset) {
    if (!raw_seek(f->fd, offset)) {
        f->ended = f->drained = f->failed = true;  // as a failed read: nothing more is read
        return false;
    }
    f->ended = f->drained = f->failed = f->keep_next = f->raw_crs = false;
    f->pos = f->len = f->peek_at = f->peeked = 0;
    f->offset = offset;
    f->limit = -1;
    f->taken = 0;
    return true;
}

shared_file open_shared(const char* path, long long* size) {
    int fd = open_input(path, size);
    if (fd >= 0 && *size < 0) {
        raw_close(fd);
        fd = -1;
    }
    return {fd};
}

textfile* tadopt_shared(shared_file f) { return tadopt(raw_dup(f.fd), -1); }

void tenlarge_pipe(textfile* f) { enlarge_input_pipe(f->fd); }

bool twrite(textfile* f, const char* data, std::size_t n) { return raw_write(f->fd, data, n); }

void tclose(textfile* f) {
    raw_close(f->fd);
    f->in_use = false;
    release(f);
}

std::size_t take_line_piece(char* dst, const char* text, std::size_t left) {
    using namespace textfile_detail;
    bool newline;
    std::size_t n;
    if (left >= WINDOW) {
        n = copy_window_piece(dst, text, newline);
    } else {
        std::size_t room = left < WINDOW - 1 ? left : WINDOW - 1;
        const void* nl = std::memchr(text, '\n', room);
        newline = nl != nullptr;
        n = newline ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : room;
        std::memcpy(dst, text, n);
    }
    dst[n] = '\0';
    if (newline) dst[n - 1] = '\0';
    return n;
}

std::size_t take_raw_line_piece(char* dst, const char* raw, std::size_t left) {
    using namespace textfile_detail;
    std::size_t used = 0, n = 0;
    // Room for the 64 bytes the fast copy reads and writes.
    if (left >= 64 && (n = copy_crlf_line(dst, raw, used)) != 0) {
        dst[n] = '\0';
        if (dst[n - 1] == '\n') dst[n - 1] = '\0';
        return used;
    }
    used = 0;
    n = 0;
    while (used < left && n < WINDOW - 1) {
        char c = raw[used++];
        if (c == CR) {
            if (used == left) break;  // at the end of the text: dropped
            c = raw[used++];
        }
        dst[n++] = c;
        if (c == '\n') break;
    }
    dst[n] = '\0';
    if (n > 0 && dst[n - 1] == '\n') dst[n - 1] = '\0';
    return used;
}

}  // namespace velnm::sys
