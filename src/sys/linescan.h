// Finding the lines of a block of text without copying it: its line feeds
// and carriage returns are found 64 bytes at a time as bits of a word (bit
// i for the i-th byte), and the walk over those bits gives the pieces that
// the bounded line read would store, where they lie, one after another.
// Only the pieces that lie whole in the block and need no translation are
// given; the walk stops before anything else (a line that goes on past the
// block, a carriage return inside a line), which is then the line read's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/byteorder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace velnm::sys {

/// The bytes the masks are taken over at once.
constexpr std::size_t SCAN_STRIDE = 64;
/// The bytes of text the bounded line read stores at most in one piece.
constexpr std::size_t PIECE_TEXT = 127;

/// The line feeds and the carriage returns of 64 bytes, bit i for byte i.
struct line_masks {
    std::uint64_t lf;
    std::uint64_t cr;
};

/// The masks of p[0..64), one byte at a time: the rule the fast masks are
/// held to.
inline line_masks line_masks_plain(const char* p) {
    line_masks m{0, 0};
    for (unsigned i = 0; i < SCAN_STRIDE; ++i) {
        if (p[i] == '\n') m.lf |= std::uint64_t{1} << i;
        if (p[i] == '\r') m.cr |= std::uint64_t{1} << i;
    }
    return m;
}

namespace linescan_detail {

// Eight bytes at a time, for machines without vectors: the bytes of `w`
// equal to `c` (exactly, with no borrow from a lower byte), gathered into
// the low eight bits, the first byte lowest.
inline unsigned word_equal(std::uint64_t w, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t low7 = ones * 0x7f;
    std::uint64_t x = w ^ (ones * static_cast<unsigned char>(c));
    std::uint64_t zero = ~(((x & low7) + low7) | x | low7);  // 0x80 in each byte of x that is 0
    // Bit 8i + 7 to bit 56 + i: each byte's bit lands in a place of its own,
    // so nothing carries.
    return static_cast<unsigned>(((zero >> 7) * 0x0102040810204080ull) >> 56);
}

inline line_masks masks_by_words(const char* p) {
    line_masks m{0, 0};
    for (unsigned i = 0; i < SCAN_STRIDE; i += 8) {
        std::uint64_t w = load_le64(p + i);
        m.lf |= std::uint64_t{word_equal(w, '\n')} << i;
        m.cr |= std::uint64_t{word_equal(w, '\r')} << i;
    }
    return m;
}

}  // namespace linescan_detail

namespace linescan_detail {

#if !defined(__SSE2__) && defined(__ARM_NEON) && defined(__aarch64__)
// The 64 results of compares of p[0..64), 16 a vector (each byte 0xff or
// 0), as bits of a word, the first byte lowest: each byte keeps its bit of
// 1, 2, ..., 128, and three pairwise additions gather them.
inline std::uint64_t bits_of(const uint8x16_t (&hit)[4]) {
    static constexpr std::uint8_t bit_of[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vld1q_u8(bit_of);
    uint8x16_t a = vpaddq_u8(vandq_u8(hit[0], bits), vandq_u8(hit[1], bits));
    uint8x16_t b = vpaddq_u8(vandq_u8(hit[2], bits), vandq_u8(hit[3], bits));
    uint8x16_t s = vpaddq_u8(a, b);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(s, s)), 0);
}

// The 64 bytes at `p`, four vectors.
struct chunk_vectors {
    uint8x16_t v[4];
    explicit chunk_vectors(const char* p) {
        const auto* u = reinterpret_cast<const std::uint8_t*>(p);
        for (int i = 0; i < 4; ++i) v[i] = vld1q_u8(u + 16 * i);
    }
};
#endif

// The masks of p[0..64), which may lie anywhere; the carriage returns only
// when `WithCr`, left 0 otherwise.
template <bool WithCr>
inline line_masks find_masks(const char* p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    line_masks m{0, 0};
#pragma GCC unroll 4
    for (unsigned i = 0; i < SCAN_STRIDE; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A mask of 16 bytes is 16 bits, held in a register already cleared
        // above them: no narrowing is needed.
        m.lf |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)))} << i;
        if constexpr (WithCr)
            m.cr |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)))} << i;
    }
    return m;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    const chunk_vectors c(p);
    auto equal = [&](std::uint8_t byte) {
        const uint8x16_t b = vdupq_n_u8(byte);
        const uint8x16_t hit[4] = {vceqq_u8(c.v[0], b), vceqq_u8(c.v[1], b), vceqq_u8(c.v[2], b), vceqq_u8(c.v[3], b)};
        return bits_of(hit);
    };
    return {equal('\n'), WithCr ? equal('\r') : 0};
#else
    line_masks m = masks_by_words(p);
    if constexpr (!WithCr) m.cr = 0;
    return m;
#endif
}

}  // namespace linescan_detail

/// The masks of p[0..64), which may lie anywhere.
inline line_masks find_line_masks(const char* p) { return linescan_detail::find_masks<true>(p); }

/// The bytes of p[0..64) equal to one of `Letters`, bit i for byte i, one
/// byte at a time: the rule the fast mask is held to.
template <char... Letters>
std::uint64_t letter_bytes_plain(const char* p) {
    std::uint64_t m = 0;
    for (unsigned i = 0; i < SCAN_STRIDE; ++i)
        if (((p[i] == Letters) || ...)) m |= std::uint64_t{1} << i;
    return m;
}

/// The bytes of p[0..64) equal to one of `Letters`, bit i for byte i.
template <char... Letters>
std::uint64_t letter_bytes(const char* p) {
#if defined(__SSE2__)
    std::uint64_t m = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < SCAN_STRIDE; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i any = _mm_setzero_si128();
        ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8(Letters)))), ...);
        m |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(any))} << i;
    }
    return m;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    const linescan_detail::chunk_vectors c(p);
    uint8x16_t hit[4];
    for (int i = 0; i < 4; ++i) {
        hit[i] = vdupq_n_u8(0);
        ((hit[i] = vorrq_u8(hit[i], vceqq_u8(c.v[i], vdupq_n_u8(static_cast<std::uint8_t>(Letters))))), ...);
    }
    return linescan_detail::bits_of(hit);
#else
    std::uint64_t m = 0;
    for (unsigned i = 0; i < SCAN_STRIDE; i += 8) {
        const std::uint64_t w = load_le64(p + i);
        m |= std::uint64_t{(linescan_detail::word_equal(w, Letters) | ...)} << i;
    }
    return m;
#endif
}

/// One piece as the line read stores it, found where it lies: `len` bytes
/// of text at `at` (without the line feed that ends it, and without the
/// carriage return before that in raw text), `used` raw bytes taken,
/// `newline` when a line feed ends it. A piece with a line feed has a byte
/// below 0x21 right after its text (that carriage return or line feed).
struct found_piece {
    const char* at;
    std::size_t len;
    std::size_t used;
    bool newline;
};

/// The walk over the pieces of text[0..n). Raw text may hold carriage
/// returns: a line that ends in CR LF and holds no other is given as its
/// text; the walk stops before a line that holds any other. Bytes up to 64
/// past the text's end are read, not used.
class piece_walk {
public:
    piece_walk(const char* text, std::size_t n, bool raw) : text_(text), n_(n), raw_(raw) { seat(0); }

    /// The next piece, while the next lies whole in the text and its line
    /// needs no translation but its CR LF end; false at the first that
    /// does not, which ends the walk: taken() stands before it.
    bool next(found_piece& p) {
        const std::size_t start = pos_;
        while (lf_ == 0) {
            // A carriage return in a line that goes on past the chunk is
            // the line read's, but for one that ends the chunk before the
            // line feed that begins the next.
            const bool cr_last = cr_ == std::uint64_t{1} << (SCAN_STRIDE - 1);
            if (cr_ != 0 && !cr_last) return false;
            // No line feed within a piece's bytes: the piece is 127 bytes.
            if (chunk_ + SCAN_STRIDE >= n_ || chunk_ + SCAN_STRIDE > start + PIECE_TEXT)
                return !cr_last && long_piece(start, p);
            load(chunk_ + SCAN_STRIDE);
            if (cr_last && (lf_ & 1) == 0) return false;
            cr_before_ = cr_last;
        }
        return piece_to_line_feed(start, p);
    }

    /// The next piece as next() gives it, after passing over the pieces
    /// before it whose first byte `passes(c)` says holds no record and
    /// that have a line feed at most 127 raw bytes after their start: such
    /// a piece is its line's last (or the 127 bytes before the empty one),
    /// so nothing up to that line feed can hold a record. Their bytes are
    /// taken and no piece of them is given. `passes` must not pass a
    /// carriage return, which raw text drops, making the byte after it the
    /// piece's first. It passes each of `Common`, the first bytes of the
    /// lines most often passed over: chunks all of whose lines begin with
    /// one of them are passed over whole.
    template <char... Common, class Passes>
    bool next_unpassed(found_piece& p, Passes passes) {
        static_assert((Passes{}(Common) && ...), "the common first bytes are passed over");
        // Whether a line was passed over in this call: in a run of lines
        // to pass, the next chunks are tried whole.
        bool in_run = false;
        // A line feed in the chunk is the common case, laid out straight
        // through: a line passed over costs no taken branch but the loop's.
        for (;;) {
            if (lf_ != 0) [[likely]] {
                const std::size_t at = chunk_ + static_cast<unsigned>(__builtin_ctzll(lf_));
                if (at - pos_ > PIECE_TEXT || !passes(text_[pos_])) [[unlikely]]
                    return piece_to_line_feed(pos_, p);
                pos_ = at + 1;
                in_run = true;
                const std::uint64_t through_lf = lf_ ^ (lf_ - 1);
                cr_ &= ~through_lf;
                lf_ &= ~through_lf;
                continue;
            }
            // The same tests as next()'s, which takes over wherever one holds.
            if (cr_ != 0 || chunk_ + SCAN_STRIDE >= n_ || chunk_ + SCAN_STRIDE > pos_ + PIECE_TEXT) return next(p);
            if (in_run && chunk_ + 2 * SCAN_STRIDE <= n_) pass_chunks<Common...>(passes);
            else load(chunk_ + SCAN_STRIDE);
        }
    }

    /// The bytes of the text that the pieces given so far took.
    std::size_t taken() const { return pos_; }

private:
    // The piece from `start` to the chunk's first line feed in lf_.
    bool piece_to_line_feed(std::size_t start, found_piece& p) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(lf_));
        const std::size_t at = chunk_ + bit;
        std::size_t len = at - start - cr_before_;
        cr_before_ = false;
        if (cr_ != 0) {  // never in translated text
            // No carriage return stands before pos_ in the mask: those up
            // to the line feed are the line's, and only the one just
            // before it may be there. `through` holds the bits up to the
            // line feed's; two places lower, those before that one.
            const std::uint64_t through = lf_ ^ (lf_ - 1);
            const std::uint64_t crs = cr_ & through;
            if ((crs & (through >> 2)) != 0) return false;
            cr_ ^= crs;
            len -= crs != 0;
        }
        if (len >= PIECE_TEXT) return long_piece(start, p);
        p = {text_ + start, len, at + 1 - start, true};
        pos_ = at + 1;
        lf_ &= lf_ - 1;
        return true;
    }

    // Loads the chunks after this one, which lie whole in the text, and
    // passes over each whose lines next_unpassed would all pass over: the
    // line at pos_ ends in it at most 127 bytes on, and passes, and each
    // line after it that begins in the chunk begins with one of `Common`.
    // Stands as next_unpassed would after the last chunk passed, or at the
    // first other one, loaded.
    template <char... Common, class Passes>
    void pass_chunks(Passes passes) {
        for (;;) {
            const std::size_t chunk = chunk_ + SCAN_STRIDE;
            const line_masks m =
                raw_ ? find_line_masks(text_ + chunk) : linescan_detail::find_masks<false>(text_ + chunk);
            chunk_ = chunk;
            lf_ = m.lf;
            cr_ = m.cr;
            if (lf_ == 0) return;
            if (chunk + static_cast<unsigned>(__builtin_ctzll(lf_)) - pos_ > PIECE_TEXT || !passes(text_[pos_])) return;
            if (((lf_ << 1) & ~letter_bytes<Common...>(text_ + chunk)) != 0) return;
            const auto last = static_cast<unsigned>(63 - __builtin_clzll(lf_));
            pos_ = chunk + last + 1;
            cr_ &= ~(~std::uint64_t{0} >> (63 - last));  // the returns of the lines passed
            lf_ = 0;
            // The next chunk is tried whole only when no return is left in
            // this one and it lies whole in the text; the line at pos_
            // begins in this chunk, so any piece's bytes reach past it.
            if (cr_ != 0 || chunk + 2 * SCAN_STRIDE > n_) return;
        }
    }

    // Masks of the chunk at `chunk`, bytes past the text's end cleared.
    void load(std::size_t chunk) {
        chunk_ = chunk;
        // Translated text has no carriage return to look for.
        const line_masks m = raw_ ? find_line_masks(text_ + chunk) : linescan_detail::find_masks<false>(text_ + chunk);
        lf_ = m.lf;
        cr_ = m.cr;
        if (n_ - chunk < SCAN_STRIDE) {
            std::uint64_t in_text = (std::uint64_t{1} << (n_ - chunk)) - 1;
            lf_ &= in_text;
            cr_ &= in_text;
        }
    }
    // Stands at `pos`: the masks of its chunk, the bytes before it cleared.
    void seat(std::size_t pos) {
        pos_ = pos;
        if (pos >= n_) {
            chunk_ = n_;
            lf_ = cr_ = 0;
            return;
        }
        load(pos / SCAN_STRIDE * SCAN_STRIDE);
        std::uint64_t from = ~((std::uint64_t{1} << (pos - chunk_)) - 1);
        lf_ &= from;
        cr_ &= from;
    }
    // A piece of 127 bytes without a line feed, from a line that goes on:
    // given when its bytes lie in translated text (raw text leaves it to
    // the line read, which counts its carriage returns out).
    bool long_piece(std::size_t start, found_piece& p) {
        if (raw_ || n_ - start < PIECE_TEXT) return false;
        p = {text_ + start, PIECE_TEXT, PIECE_TEXT, false};
        seat(start + PIECE_TEXT);
        return true;
    }

    const char* text_;
    std::size_t n_;
    bool raw_;
    std::size_t pos_ = 0;    // where the next piece begins
    std::size_t chunk_ = 0;  // the offset of the chunk the masks are of, a multiple of 64
    std::uint64_t lf_ = 0;   // its line feeds from pos_ on
    std::uint64_t cr_ = 0;   // its carriage returns from pos_ on, in raw text
    bool cr_before_ = false; // the last byte of the chunk before is a carriage return of the line at pos_
};

}  // namespace velnm::sys
