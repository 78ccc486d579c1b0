/*
 * Appends each name to the last block and opens a new one when the name and its room would not
 * fit, with the block's number in an offset's high bits and the place inside it in the low bits_
 * bits.
 */
#include "name_arena.h"

#include <cstring>
#include "velnm.h"

namespace velnm {

std::uint32_t name_arena::add(const char* name, std::size_t n, std::size_t room) {
    if (blocks_.empty() || used_ + n + room > block()) {
        if (blocks_.size() >= (std::uint64_t{1} << 32) >> bits_) out_of_space();
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block()));
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, name, n);
    if (room != 0) std::memset(blocks_.back().get() + used_ + n, 0, room);
    std::uint64_t offset = ((blocks_.size() - 1) << bits_) + used_;
    used_ += n + room;
    return static_cast<std::uint32_t>(offset);
}

std::uint32_t name_arena::take_blocks(name_arena& other) {
    if (blocks_.size() + other.blocks_.size() > (std::uint64_t{1} << 32) >> bits_) out_of_space();
    auto base = static_cast<std::uint32_t>(blocks_.size() << bits_);
    if (other.blocks_.empty()) return base;
    for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
    // The last block is now one of other's, so adding goes on from its fill; the rest of the block
    // that was last before stays unused.
    used_ = other.used_;
    other.blocks_.clear();
    other.used_ = 0;
    return base;
}

void name_arena::clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    used_ = 0;
}

}  // namespace velnm
