// Multi-byte loads with a stated byte order. Word-at-a-time code reads its
// bytes through these, so that "the lowest byte of the word" means "the
// first byte in memory" on every machine; this is the one place that knows
// the machine's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace velnm::sys {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "only little- and big-endian machines are known");

/// The 8 bytes at `p`, the first of them as the lowest byte of the word.
inline std::uint64_t load_le64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

/// The 4 bytes at `p`, the first of them as the lowest byte of the word.
inline std::uint32_t load_le32(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

/// Stores `w` as 8 bytes at `p`, its lowest byte first.
inline void store_le64(char* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

}  // namespace velnm::sys
