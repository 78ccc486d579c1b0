#include "name_arena.h"

#include <cstring>
#include <new>

namespace velnm {

static_assert(name_arena::BLOCK <= std::size_t{1} << 31, "offsets of 4 GiB must hold whole blocks");

std::uint32_t name_arena::add(const char* name, std::size_t n, std::size_t room) {
    if (blocks_.empty() || used_ + n + room > BLOCK) {
        if (blocks_.size() >= (std::uint64_t{1} << 32) / BLOCK) throw std::bad_alloc();
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, name, n);
    if (room != 0) std::memset(blocks_.back().get() + used_ + n, 0, room);
    std::uint64_t offset = (blocks_.size() - 1) * BLOCK + used_;
    used_ += n + room;
    return static_cast<std::uint32_t>(offset);
}

void name_arena::clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    used_ = 0;
}

}  // namespace velnm
