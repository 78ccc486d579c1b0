// Names collected by the sorted listing and the report of unresolved names:
// their bytes one after another in blocks of 1 MiB, found again by a 32-bit
// offset. A block is never moved, so growing copies nothing and the memory
// held is the names' bytes and at most one block more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velnm {

class name_arena {
public:
    /// Bytes a block holds; no name is longer.
    static constexpr std::size_t BLOCK = std::size_t{1} << 20;

    /// Stores `n` bytes, then `room` zero bytes (at most BLOCK together),
    /// and gives where they lie. Throws std::bad_alloc when memory runs out
    /// or the arena holds 4 GiB.
    std::uint32_t add(const char* name, std::size_t n, std::size_t room = 0);
    /// The bytes stored at `offset`.
    const char* at(std::uint32_t offset) const { return blocks_[offset / BLOCK].get() + offset % BLOCK; }
    char* at(std::uint32_t offset) { return blocks_[offset / BLOCK].get() + offset % BLOCK; }
    /// Forgets every name; the first block is kept for the next ones.
    void clear();

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // bytes used of the last block
};

}  // namespace velnm
