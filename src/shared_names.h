// Names looked up by several threads at once: they fall into shards by
// their hash, each a name table of its own behind a lock of its own. A
// thread looks up many names at once, the names of one shard under one
// taking of its lock, so that the lock, the table's own fields and the
// end of its names pass from thread to thread once for many names; a
// shard that another thread holds is come back to after the others. While threads look up, a
// name's index is its index in its shard times SHARDS, plus its shard's
// number; once no thread looks up any more, the shards become one table,
// each shard's names after those of the shard before, and final_index
// tells each name's index there.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "name_table.h"

namespace velnm {

class shared_name_table {
public:
    static constexpr unsigned SHARD_BITS = 6;
    static constexpr std::uint32_t SHARDS = 1u << SHARD_BITS;
    static_assert(SHARDS <= 64, "the shards left to look in are the bits of a word");
    /// The most names find_or_add_all looks up at once.
    static constexpr std::size_t BATCH_MAX = 512;

    /// The index of `name` (at most 255 bytes), added when new. Any thread
    /// may call it.
    std::uint32_t find_or_add(std::string_view name) { return find_or_add(name, hash_name(name.data(), name.size())); }
    /// The indexes of names[0..n) into ids, as find_or_add gives them, the
    /// names of each shard looked up together (BATCH_MAX at a time).
    void find_or_add_all(const std::string_view* names, std::size_t n, std::uint32_t* ids);
    /// Makes room in each shard for its share of `names` names (up to
    /// EXPECTED_SLOTS_MAX slots a shard), so that the look-ups of about
    /// that many grow no shard: each shard makes it at its next look-up,
    /// on the thread that looks up there. Any thread may call it.
    void expect(std::uint64_t names);
    static constexpr std::uint32_t EXPECTED_SLOTS_MAX = 1u << 16;
    /// Every name in one table, made on up to `threads` threads when there
    /// are NAMES_FOR_THREADS names or more; the shards are left empty.
    /// Called once no thread looks up any more.
    name_table merged(int threads = 0);
    /// Fewer names are placed, and their records moved, sooner on one
    /// thread than threads are handed parts of them.
    static constexpr std::size_t NAMES_FOR_THREADS = std::size_t{1} << 20;
    /// Where the name of index `id` (as find_or_add gave it) is in the
    /// merged table.
    std::uint32_t final_index(std::uint32_t id) const { return first_[id % SHARDS] + id / SHARDS; }
    /// The first name of shard `s` in the merged table, and the one after its last.
    std::uint32_t final_begin(std::uint32_t s) const { return first_[s]; }
    std::uint32_t final_end(std::uint32_t s) const { return s + 1 < SHARDS ? first_[s + 1] : end_; }

private:
    std::uint32_t find_or_add(std::string_view name, std::uint32_t hash);
    void find_or_add_batch(const std::string_view* names, std::size_t n, std::uint32_t* ids);
    // The shard of a name, by its hash's high bits: its table places names
    // by the low ones.
    static std::uint32_t shard_of(std::uint32_t hash) { return hash >> (32 - SHARD_BITS); }

    // Blocks of 16 KiB: a shard's last block is mostly empty.
    static constexpr unsigned ARENA_BLOCK_BITS = 14;
    // A shard's lock and table keep a cache line apart from the next
    // shard's lock, so that threads on other shards do not take its line
    // from under it.
    struct shard {
        std::mutex lock;
        char apart_from_lock[64];
        name_table names{ARENA_BLOCK_BITS};
        char apart_from_next[64];
    };
    std::vector<shard> shards_ = std::vector<shard>(SHARDS);
    std::atomic<std::size_t> expected_share_{0};  // the names each shard is to make room for
    std::vector<std::uint32_t> first_;  // by shard: the index of its first name in the merged table
    std::uint32_t end_ = 0;             // the merged table's names
};

}  // namespace velnm
