#include "shared_names.h"

#include <new>
#include <utility>

#include "sys/platform.h"

namespace velnm {

std::uint32_t shared_name_table::find_or_add(std::string_view name) {
    std::uint32_t hash = hash_name(name.data(), name.size());
    // The shard by the hash's high bits: its table places names by the low ones.
    std::uint32_t at = hash >> (32 - SHARD_BITS);
    shard& s = shards_[at];
    std::lock_guard<std::mutex> hold(s.lock);
    name_table::found f = s.names.find_or_add(name, hash);
    if (f.id >= UINT32_MAX / SHARDS) throw std::bad_alloc();
    return f.id * SHARDS + at;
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
