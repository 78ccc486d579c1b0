// Names looked up by several threads at once: they fall into shards by
// their hash, each a name table of its own behind a lock of its own, so
// that threads seldom wait for one another. While threads look up, a
// name's index is its index in its shard times SHARDS, plus its shard's
// number; once no thread looks up any more, the shards become one table,
// each shard's names after those of the shard before, and final_index
// tells each name's index there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "name_table.h"

namespace velnm {

class shared_name_table {
public:
    static constexpr unsigned SHARD_BITS = 10;
    static constexpr std::uint32_t SHARDS = 1u << SHARD_BITS;

    /// The name `name` (at most 255 bytes), added when new: its index and
    /// its head, which stays where it is. Any thread may call it.
    name_table::found find_or_add(std::string_view name);
    /// Every name in one table; the shards are left empty. Called once no
    /// thread looks up any more.
    name_table merged();
    /// Where the name of index `id` (as find_or_add gave it) is in the
    /// merged table.
    std::uint32_t final_index(std::uint32_t id) const { return first_[id % SHARDS] + id / SHARDS; }

private:
    // A lock held for one look-up, a few hundred cycles: waiting for it is
    // spinning, not sleeping.
    class spin_lock {
    public:
        void lock();
        void unlock() { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };
    // Blocks of 16 KiB: a shard's last block is mostly empty.
    static constexpr unsigned ARENA_BLOCK_BITS = 14;
    struct alignas(64) shard {
        spin_lock lock;
        name_table names{ARENA_BLOCK_BITS};
    };
    std::vector<shard> shards_ = std::vector<shard>(SHARDS);
    std::vector<std::uint32_t> first_;  // by shard: the index of its first name in the merged table
};

}  // namespace velnm
