/*
 * Gives each name an index by hashing its bytes and trying one slot after another until the name
 * or an empty slot turns up. The bytes live in the arena and their offsets in offsets_, so the
 * slots can be dropped and made again without changing an index. Merging joins tables without
 * comparing names, so a name held by two parts is in the result twice.
 */
#include "name_table.h"

#include "parallel/pool.h"
#include "sys/byteorder.h"
#include "velnm.h"

namespace velnm {

static_assert(NINPUT <= 256, "a symbol name's length must fit one byte of its head");

namespace {

constexpr std::uint64_t MIX1 = 0x9e3779b97f4a7c15u;
constexpr std::uint64_t MIX2 = 0xff51afd7ed558ccdu;

// The last 1 to 8 bytes of a name as one word, the first the lowest.
std::uint64_t tail_word(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return w;
}

}  // namespace

std::uint32_t hash_name(const char* p, std::size_t n) {
    // The length goes in first because tail_word fills up with zeros: a name and the same name
    // with a zero byte after it can give equal words, but start from different values.
    std::uint64_t h = (n + 1) * MIX1;
    std::size_t rest = n;
    for (; rest > 8; rest -= 8, p += 8) h = (h ^ sys::load_le64(p)) * MIX2 + MIX1;
    if (rest > 0) h = (h ^ tail_word(p, rest)) * MIX2;
    h ^= h >> 33;
    h *= MIX1;
    return static_cast<std::uint32_t>(h >> 32);
}

name_table::found name_table::find_or_add(std::string_view name, std::uint32_t h) {
    // At most three slots in four in use, so that a search ends soon.
    if (4 * (size() + 1) > 3 * slots_.size()) grow();
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    // With shift_ 10 and the hash 0x12345678, the search starts at slot 0x278 and the tag is
    // 0x12345400.
    const std::uint32_t tag = h >> shift_ << shift_;
    for (std::uint32_t i = h & mask;; i = (i + 1) & mask) {
        std::uint32_t slot = slots_[i];
        if (slot == 0) {
            if (size() >= UINT32_MAX - 1) out_of_space();
            // The whole entry is taken as zeroed room, which sets the mark and flags to 0 and
            // keeps head and bytes together in one block.
            std::uint32_t offset = names_.add("", 0, HEAD + name.size());
            char* head = names_.at(offset);
            head[HEAD - 1] = static_cast<char>(name.size());
            std::memcpy(head + HEAD, name.data(), name.size());
            auto id = static_cast<std::uint32_t>(size());
            offsets_.push_back(offset);
            slots_[i] = tag | (id + 1);
            return {id, head};
        }
        if ((slot & ~mask) != tag) continue;
        std::uint32_t id = (slot & mask) - 1;
        char* head = this->head(id);
        if (static_cast<unsigned char>(head[HEAD - 1]) == name.size() &&
            std::memcmp(head + HEAD, name.data(), name.size()) == 0)
            return {id, head};
    }
}

void name_table::find_or_add_all(const std::string_view* names, std::size_t n, found* out, const std::uint32_t* hashes) {
    std::uint32_t own[64];
    for (std::size_t first = 0; first < n; first += 64) {
        std::size_t count = n - first < 64 ? n - first : 64;
        // If the table grows within the batch, the later prefetches were for the wrong slots; that
        // costs only time, as find_or_add takes its own mask.
        const std::size_t mask = slots_.empty() ? 0 : slots_.size() - 1;
        const std::uint32_t* hash = hashes != nullptr ? hashes + first : own;
        for (std::size_t i = 0; i < count; ++i) {
            if (hashes == nullptr) own[i] = hash_name(names[first + i].data(), names[first + i].size());
            __builtin_prefetch(slots_.data() + (hash[i] & mask));
        }
        for (std::size_t i = 0; i < count; ++i) out[first + i] = find_or_add(names[first + i], hash[i]);
    }
}

name_table name_table::merge(name_table* parts, std::uint32_t n, int threads) {
    name_table all(parts[0].names_.block_bits());
    // Where each part's blocks and names begin in the table made.
    std::vector<std::uint32_t> base(n);
    std::vector<std::uint64_t> first(n + 1, 0);
    for (std::uint32_t p = 0; p < n; ++p) {
        base[p] = all.names_.take_blocks(parts[p].names_);
        first[p + 1] = first[p] + parts[p].size();
    }
    if (first[n] > UINT32_MAX - 1) out_of_space();
    all.offsets_.grow_to(first[n]);
    // The blocks were joined in order above, since each base depends on the parts before. The
    // threads then write separate ranges: parts of 3 and 2 names begin at 0 and 3.
    parallel::run_parts(static_cast<int>(n), threads, [&](int part) {
        const auto p = static_cast<std::size_t>(part);
        std::uint32_t* to = all.offsets_.begin() + first[p];
        for (std::uint32_t offset : parts[p].offsets_) *to++ = base[p] + offset;
        parts[p] = name_table(all.names_.block_bits());
    });
    return all;
}

// Looks for an empty slot without comparing names, so the name must not have a slot yet.
void name_table::place(std::uint32_t hash, std::uint32_t index) {
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    std::uint32_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (hash >> shift_ << shift_) | (index + 1);
}

void name_table::end_lookups() {
    std::vector<std::uint32_t>().swap(slots_);
    shift_ = 0;
}

void name_table::expect(std::size_t names) {
    if (4 * names > 3 * slots_.size()) grow_for(names);
}

// Twice the slots, or more until `names` fit, every name placed again by
// the hash of its bytes.
void name_table::grow_for(std::size_t names) {
    // Starts at 1024 slots; expecting 100000 names in an empty table gives 2^18, as three quarters
    // of 2^17 is only 98304.
    unsigned shift = slots_.empty() ? 10 : shift_ + 1;
    while (shift <= 31 && 4 * names > 3 * (std::size_t{1} << shift)) ++shift;
    if (shift > 31) out_of_space();
    std::vector<std::uint32_t>().swap(slots_);
    slots_.assign(std::size_t{1} << shift, 0);
    shift_ = shift;
    for (std::uint32_t id = 0; id < size(); ++id) {
        std::string_view n = name(id);
        place(hash_name(n.data(), n.size()), id);
    }
}

}  // namespace velnm
