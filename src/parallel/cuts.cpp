#include "parallel/cuts.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sys/textfile.h"
#include "sys/textmode.h"
#include "velnm.h"

namespace velnm::parallel {

namespace {

constexpr char CR = '\r';
constexpr std::size_t PIECE = NINPUT - 1;  // the bytes of text a line read stores at most

std::size_t after_line_feed_from(const char* buf, std::size_t from, std::size_t n) {
    if (from >= n) return 0;
    const void* lf = std::memchr(buf + from, '\n', n - from);
    return lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - buf) + 1;
}

}  // namespace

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

shares_placed place_shares(const shares_read& r, long long first_byte, long long end_byte, bool last) {
    shares_placed p{0, 0, false, false};
    auto index_of = [&](long long offset) { return static_cast<std::size_t>(offset - r.from); };
    // The first line begins after the first line feed at or after the byte
    // before the run; a line that runs through the whole of it leaves the
    // run without lines.
    if (first_byte != 0) {
        p.begin = after_line_feed_from(r.buf, 0, r.n);
        if (p.begin == 0) {
            if (!r.at_end) return p;
            p.shrank = !last;
            p.found = last;
            p.begin = p.end = r.n;
            return p;
        }
    }
    if (last) {
        // The last run reaches to the end of the file, however far it is.
        p.found = r.at_end;
        p.end = r.n;
        return p;
    }
    std::size_t share_last = index_of(end_byte - 1);
    if (r.at_end && r.n <= share_last) {
        p.shrank = true;
        return p;
    }
    if (p.begin > share_last) {
        p.end = p.begin;
    } else {
        p.end = after_line_feed_from(r.buf, share_last, r.n);
        if (p.end == 0) {
            if (!r.at_end) return p;
            p.shrank = true;  // the file ends inside the run's last line
            return p;
        }
    }
    p.found = true;
    return p;
}

std::size_t share_end_of_line_at(const shares_read& r, std::size_t pos, std::size_t limit, long long share_size) {
    long long offset = r.from + static_cast<long long>(pos);
    long long share = offset / share_size;
    long long boundary = (share + 1) * share_size - 1;  // the share's last byte
    if (boundary - r.from >= static_cast<long long>(limit)) return limit;
    std::size_t at = static_cast<std::size_t>(boundary - r.from);
    if (at < pos) at = pos;
    std::size_t end = after_line_feed_from(r.buf, at, limit);
    return end == 0 ? limit : end;
}

std::size_t before_ctrl_z(const char* text, std::size_t n) {
    const void* z = std::memchr(text, sys::CTRL_Z, n);
    return z == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(z) - text);
}

}  // namespace velnm::parallel
