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
    /// Bytes a block holds by default; no name is longer.
    static constexpr unsigned BLOCK_BITS = 20;
    /// Blocks of 2^block_bits bytes (at least 2^12).
    explicit name_arena(unsigned block_bits = BLOCK_BITS) : bits_(block_bits) {}
    unsigned block_bits() const { return bits_; }

    /// Stores `n` bytes, then `room` zero bytes (at most a block together),
    /// and gives where they lie. Ends the program, out of space, when memory
    /// runs out or the arena holds 4 GiB.
    std::uint32_t add(const char* name, std::size_t n, std::size_t room = 0);
    /// The bytes stored at `offset`.
    const char* at(std::uint32_t offset) const { return blocks_[offset >> bits_].get() + (offset & mask()); }
    char* at(std::uint32_t offset) { return blocks_[offset >> bits_].get() + (offset & mask()); }
    /// Forgets every name; the first block is kept for the next ones.
    void clear();
    /// Takes over the blocks of `other` (of the same size), which is left
    /// empty, after its own; gives what is added to an offset of `other`
    /// to find its bytes here. Ends the program, out of space, when the arena
    /// would hold 4 GiB.
    std::uint32_t take_blocks(name_arena& other);

private:
    std::size_t block() const { return std::size_t{1} << bits_; }
    std::uint32_t mask() const { return static_cast<std::uint32_t>(block() - 1); }
    unsigned bits_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // bytes used of the last block
};

}  // namespace velnm
