#include "name_table.h"

#include <new>

#include "velnm.h"

namespace velnm {

static_assert(NINPUT <= 256, "a symbol name's length must fit name_table::entry::namelen");

namespace {

// FNV-1a over the name's bytes: the same on every machine.
std::uint32_t hash_name(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::uint32_t name_table::find_or_add(std::string_view name) {
    // At most three slots in four in use, so that a search ends soon.
    if (4 * (entries_.size() + 1) > 3 * slots_.size()) grow();
    std::uint32_t h = hash_name(name);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        std::uint64_t slot = slots_[i];
        if (slot == 0) {
            if (entries_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
            std::uint32_t offset = names_.add(name.data(), name.size());
            slots_[i] = make_slot(h, entries_.size());
            entries_.push_back({offset, 0, static_cast<std::uint8_t>(name.size()), 0});
            return static_cast<std::uint32_t>(entries_.size() - 1);
        }
        std::uint32_t id = slot_index(slot);
        if (slot_hash(slot) == h && this->name(id) == name) return id;
    }
}

// Twice the slots, every entry placed again by the hash its slot keeps.
void name_table::grow() {
    std::vector<std::uint64_t> old(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t i = slot_hash(slot) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace velnm
