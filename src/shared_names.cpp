#include "shared_names.h"

#include <algorithm>
#include <new>
#include <utility>

#include "sys/platform.h"

namespace velnm {

std::uint32_t shared_name_table::find_or_add(std::string_view name, std::uint32_t hash) {
    std::uint32_t at = shard_of(hash);
    shard& s = shards_[at];
    std::lock_guard<std::mutex> hold(s.lock);
    name_table::found f = s.names.find_or_add(name, hash);
    s.slots_seen.store(s.names.slot_base(), std::memory_order_relaxed);
    s.mask_seen.store(s.names.slot_mask(), std::memory_order_relaxed);
    if (f.id >= UINT32_MAX / SHARDS) throw std::bad_alloc();
    return f.id * SHARDS + at;
}

void shared_name_table::find_or_add_all(const std::string_view* names, std::size_t n, std::uint32_t* ids) {
    constexpr std::size_t BATCH = 16;
    std::uint32_t hashes[BATCH];
    for (std::size_t first = 0; first < n; first += BATCH) {
        std::size_t count = std::min(BATCH, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            hashes[i] = hash_name(names[first + i].data(), names[first + i].size());
            shard& s = shards_[shard_of(hashes[i])];
            __builtin_prefetch(&s.lock, 1);
            const std::uint32_t* slots = s.slots_seen.load(std::memory_order_relaxed);
            if (slots != nullptr) __builtin_prefetch(slots + (hashes[i] & s.mask_seen.load(std::memory_order_relaxed)));
        }
        for (std::size_t i = 0; i < count; ++i) ids[first + i] = find_or_add(names[first + i], hashes[i]);
    }
}

name_table shared_name_table::merged() {
    // The look-ups' memory, freed on the threads that grew the tables, goes
    // before the one table is made.
    for (shard& s : shards_) s.names.end_lookups();
    sys::give_back_free_memory();
    std::vector<name_table> parts(SHARDS);
    first_.assign(SHARDS, 0);
    std::uint64_t names = 0;
    for (std::uint32_t i = 0; i < SHARDS; ++i) {
        first_[i] = static_cast<std::uint32_t>(names);
        names += shards_[i].names.size();
        std::swap(parts[i], shards_[i].names);
    }
    if (names > UINT32_MAX - 1) throw std::bad_alloc();
    end_ = static_cast<std::uint32_t>(names);
    return name_table::merge(parts.data(), SHARDS);
}

}  // namespace velnm
