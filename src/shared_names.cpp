#include "shared_names.h"

#include <algorithm>
#include "velnm.h"
#include <utility>

#include "sys/platform.h"

namespace velnm {

std::uint32_t shared_name_table::find_or_add(std::string_view name, std::uint32_t hash) {
    std::uint32_t at = shard_of(hash);
    shard& s = shards_[at];
    std::lock_guard<std::mutex> hold(s.lock);
    s.names.expect(expected_share_.load(std::memory_order_relaxed));
    name_table::found f = s.names.find_or_add(name, hash);
    if (f.id >= UINT32_MAX / SHARDS) out_of_space();
    return f.id * SHARDS + at;
}

void shared_name_table::find_or_add_all(const std::string_view* names, std::size_t n, std::uint32_t* ids) {
    for (std::size_t first = 0; first < n; first += BATCH_MAX)
        find_or_add_batch(names + first, std::min(BATCH_MAX, n - first), ids + first);
}

void shared_name_table::find_or_add_batch(const std::string_view* names, std::size_t n, std::uint32_t* ids) {
    // The names by shard: where each shard's begin among them, then each
    // name's place there.
    std::uint32_t hashes[BATCH_MAX];
    std::uint16_t begin[SHARDS + 1] = {};
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = hash_name(names[i].data(), names[i].size());
        ++begin[shard_of(hashes[i]) + 1];
    }
    std::uint64_t left = 0;  // the shards with names, not yet looked in
    for (std::uint32_t s = 0; s < SHARDS; ++s) {
        if (begin[s + 1] != 0) left |= std::uint64_t{1} << s;
        begin[s + 1] = static_cast<std::uint16_t>(begin[s + 1] + begin[s]);
    }
    std::uint16_t placed[SHARDS];
    std::copy(begin, begin + SHARDS, placed);
    std::string_view by_shard[BATCH_MAX];
    std::uint32_t hashes_by_shard[BATCH_MAX];
    std::uint16_t where[BATCH_MAX];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t k = placed[shard_of(hashes[i])]++;
        by_shard[k] = names[i];
        hashes_by_shard[k] = hashes[i];
        where[k] = static_cast<std::uint16_t>(i);
    }
    // Each shard's names under one taking of its lock, starting at a shard
    // of these names' own so that threads start apart; the shards another
    // thread holds are waited for once every other one is done.
    const unsigned start = shard_of(hashes[0]);
    name_table::found found[BATCH_MAX];
    for (bool wait = false; left != 0; wait = true) {
        for (unsigned step = 0; step < SHARDS; ++step) {
            unsigned s = (start + step) % SHARDS;
            if ((left >> s & 1) == 0) continue;
            shard& sh = shards_[s];
            if (wait) sh.lock.lock();
            else if (!sh.lock.try_lock()) continue;
            std::lock_guard<std::mutex> hold(sh.lock, std::adopt_lock);
            left &= ~(std::uint64_t{1} << s);
            sh.names.expect(expected_share_.load(std::memory_order_relaxed));
            sh.names.find_or_add_all(by_shard + begin[s], begin[s + 1] - begin[s], found + begin[s], hashes_by_shard + begin[s]);
            for (std::uint32_t k = begin[s]; k < begin[s + 1]; ++k) {
                if (found[k].id >= UINT32_MAX / SHARDS) out_of_space();
                ids[where[k]] = found[k].id * SHARDS + s;
            }
        }
    }
}

void shared_name_table::expect(std::uint64_t names) {
    const std::uint64_t most = EXPECTED_SLOTS_MAX / 4 * 3;  // the names those slots take
    expected_share_.store(static_cast<std::size_t>(std::min(names / SHARDS, most)), std::memory_order_relaxed);
}

name_table shared_name_table::merged(int threads) {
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
    if (names > UINT32_MAX - 1) out_of_space();
    end_ = static_cast<std::uint32_t>(names);
    return name_table::merge(parts.data(), SHARDS, names >= NAMES_FOR_THREADS ? threads : 0);
}

}  // namespace velnm
