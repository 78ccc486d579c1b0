#include "sys/textmode.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velnm::sys {

namespace {

constexpr char CR = '\r';

// The byte-at-a-time rule, for what the group loop leaves: `r` stands on a
// byte that no carriage return before it keeps.
char* drop_bytewise(char* w, const char* r, const char* end, bool& pending) {
    while (r < end) {
        char c = *r++;
        if (c != CR) {
            *w++ = c;
        } else if (r < end) {
            *w++ = *r++;
        } else {
            pending = true;
        }
    }
    return w;
}

#if defined(__SSE2__)
// The carriage returns among the 64 bytes at `p`, one bit a byte.
std::uint64_t carriage_returns(const char* p) {
    const __m128i cr = _mm_set1_epi8(CR);
    auto bits = [&](int i) -> std::uint64_t {
        __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, cr)));
    };
    return bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
}

// Of a run of carriage returns, the first is dropped and keeps the second,
// the third is dropped and keeps the fourth, and so on.
std::uint64_t dropped_of(std::uint64_t crs) {
    if ((crs & crs << 1) == 0) return crs;  // no two side by side: every one goes
    std::uint64_t dropped = 0;
    while (crs != 0) {
        std::uint64_t lowest = crs & (0 - crs);
        dropped |= lowest;
        crs &= ~(lowest | lowest << 1);
    }
    return dropped;
}

// Moves `n` bytes 64 at a time, at least once; up to 63 bytes past both
// ends are read and written, which the caller leaves room for. Nearly every
// line is shorter, so the loop's branch is nearly always the same.
void move_run(char* w, const char* r, std::size_t n) {
    std::size_t i = 0;
    do {
        for (std::size_t k = 0; k < 64; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i + k)));
        i += 64;
    } while (i < n);
}
#endif

}  // namespace

std::size_t drop_carriage_returns(const char* in, std::size_t n, char* out, bool& keep_first) {
    const char* r = in;
    const char* const end = in + n;
    char* w = out;
#if defined(__SSE2__)
    // The carriage returns of 64 bytes at a time are found as one mask, and
    // the runs between those dropped are moved whole: no branch for each
    // byte, and none that depends on a load. The loop stops 128 bytes before
    // the end, so that the moves may reach past their runs.
    const char* run = r;  // the first byte not yet moved
    bool keep = keep_first;
    while (end - r >= 128) {
        std::uint64_t dropped = dropped_of(carriage_returns(r) & ~std::uint64_t{keep});
        keep = (dropped >> 63) != 0;
        for (; dropped != 0; dropped &= dropped - 1) {
            const char* cr = r + __builtin_ctzll(dropped);
            auto len = static_cast<std::size_t>(cr - run);
            move_run(w, run, len);
            w += len;
            run = cr + 1;
        }
        r += 64;
    }
    std::memmove(w, run, static_cast<std::size_t>(r - run));
    w += r - run;
    keep_first = keep;
#endif
    if (keep_first && r < end) {
        *w++ = *r++;
        keep_first = false;
    }
    return static_cast<std::size_t>(drop_bytewise(w, r, end, keep_first) - out);
}

std::size_t drop_carriage_returns_in_place(char* text, std::size_t n) {
    const char* const end = text + n;
    auto* w = static_cast<char*>(std::memchr(text, CR, n));
    if (w == nullptr) return n;
    // `r` stands on a carriage return that is dropped; the byte after it is
    // kept whatever it is, with the run up to the next carriage return.
    for (const char* r = w; ++r < end;) {
        const auto* next = static_cast<const char*>(std::memchr(r + 1, CR, static_cast<std::size_t>(end - r - 1)));
        if (next == nullptr) next = end;
        auto len = static_cast<std::size_t>(next - r);
        std::memmove(w, r, len);
        w += len;
        r = next;
    }
    return static_cast<std::size_t>(w - text);
}

}  // namespace velnm::sys
