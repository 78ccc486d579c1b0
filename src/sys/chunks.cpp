#include "sys/chunks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sys/textfile.h"

namespace velnm::sys {

namespace {

constexpr char CR = '\r';
constexpr char CTRL_Z = 0x1a;
constexpr std::size_t PIECE = 127;  // the bytes of text a line read stores at most

// Fills `buf` after the `have` bytes it holds, up to `room`, until it is
// full or the stream ends; the stream ends at its first Ctrl-Z.
std::size_t fill(chunk_cutter& c, char* buf, std::size_t have, std::size_t room) {
    while (have < room && !c.ended) {
        std::size_t got = tread_raw(c.f, buf + have, room - have);
        if (got == 0) {
            c.ended = true;
            break;
        }
        if (const void* z = std::memchr(buf + have, CTRL_Z, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(z) - (buf + have));
            c.ended = true;
        }
        have += got;
    }
    return have;
}

// The bytes up to and with the last line feed of raw[0..n); 0 when none.
std::size_t through_last_line_feed(const char* raw, std::size_t n) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; n >= 16; n -= 16) {
        __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + n - 16));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, lf)));
        if (hits != 0) return n - 16 + static_cast<std::size_t>(32 - __builtin_clz(hits));
    }
#endif
    for (; n > 0; --n)
        if (raw[n - 1] == '\n') return n;
    return 0;
}

// Where the raw bytes may be cut: after the last line feed, or after the
// last whole piece, or, once the stream has ended, at their end.
std::size_t cut_point(const chunk_cutter& c, const char* raw, std::size_t n) {
    if (c.ended) return n;
    if (std::size_t cut = through_last_line_feed(raw, n); cut != 0) return cut;
    std::size_t cut = cut_after_last_piece(raw, n);
    return cut != 0 ? cut : n;
}

}  // namespace

std::size_t cut_after_last_piece(const char* raw, std::size_t n) {
    // Without a carriage return every byte is text.
    if (std::memchr(raw, CR, n) == nullptr) return n - n % PIECE;
    std::size_t cut = 0, text = 0;
    bool keep = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep && raw[i] == CR) {
            keep = true;
            continue;
        }
        keep = false;
        if (++text == PIECE) {
            text = 0;
            cut = i + 1;
        }
    }
    return cut;
}

placed_chunk read_chunk_at(const textfile* f, std::size_t size, long long k, bool last, char* buf) {
    // From the byte before the share, whose line feed would begin it.
    long long from = k == 0 ? 0 : k * static_cast<long long>(size) - 1;
    std::size_t room = size + CHUNK_REACH + 1, n = 0;
    bool at_end = false;
    while (n < room) {
        long got = tread_at(f, buf + n, room - n, from + static_cast<long long>(n));
        if (got < 0) return {0, 0, 0, false};
        if (got == 0) {
            at_end = true;
            break;
        }
        n += static_cast<std::size_t>(got);
    }
    std::size_t begin = 0;
    if (k != 0) {
        const void* lf = std::memchr(buf, '\n', n);
        if (lf == nullptr) {
            if (!at_end) return {0, 0, 0, false};
            begin = n;  // the line that began before the share runs to the end
        } else {
            begin = static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1;
        }
    }
    std::size_t end = n;
    // The share's own last byte stands at size - 1 (k == 0) or at size; the
    // chunk ends after the first line feed there or after it, which is the
    // one that began the chunk when that stood past the share already.
    std::size_t share_end = k == 0 ? size - 1 : size;
    if (last) {
        if (!at_end) return {0, 0, 0, false};  // the file has grown past the room
    } else if (begin > share_end) {
        end = begin;
    } else if (const void* lf = share_end < n ? std::memchr(buf + share_end, '\n', n - share_end) : nullptr) {
        end = static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1;
    } else if (!at_end) {
        return {0, 0, 0, false};
    }
    if (std::memchr(buf + begin, CTRL_Z, end - begin) != nullptr) return {0, 0, 0, false};
    return {begin, end, from + static_cast<long long>(end), true};
}

chunk_cutter start_cutting(textfile* f, std::size_t size, char* carry) {
    return chunk_cutter{f, size, carry, 0, false};
}

bool next_chunk(chunk_cutter& c, char* buf, std::size_t* len) {
    std::memcpy(buf, c.carry, c.carried);
    std::size_t n = fill(c, buf, c.carried, c.size + CHUNK_SLACK);
    if (n == 0) return false;
    std::size_t cut = cut_point(c, buf, n);
    c.carried = n - cut;
    std::memcpy(c.carry, buf + cut, c.carried);
    *len = cut;
    return true;
}

}  // namespace velnm::sys
