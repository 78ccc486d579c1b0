// The set of names a report collects: each name's bytes once in one arena,
// found again through an open hash table of indexes into one array of small
// entries. An index stays the name's for the whole run. Each entry has room
// for what the report that owns the table marks on the name as it reads
// (a file or module that last referenced it, whether it is defined), so
// that the one look-up of a symbol line finds that too.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "name_arena.h"

namespace velnm {

/// Names, each once, by index in the order they were first added.
class name_table {
public:
    struct entry {
        std::uint32_t offset;  // of the name in the arena
        std::uint32_t mark;    // the owner's; 0 when the name is added
        std::uint8_t namelen;
        std::uint8_t flags;    // the owner's; 0 when the name is added
    };

    /// The index of `name` (at most 255 bytes), added when new.
    std::uint32_t find_or_add(std::string_view name);
    [[gnu::always_inline]] std::string_view name(std::uint32_t i) const {
        const entry& e = entries_[i];
        return {names_.at(e.offset), e.namelen};
    }
    entry& operator[](std::uint32_t i) { return entries_[i]; }
    const entry& operator[](std::uint32_t i) const { return entries_[i]; }
    std::size_t size() const { return entries_.size(); }
    /// The arena the names lie in, at their entries' offsets.
    name_arena& arena() { return names_; }

private:
    void grow();

    // A slot holds the name's hash in its high half and 1 + the index of its
    // entry in the low half, 0 when empty: a search passes other names
    // without a look at their entries.
    static std::uint64_t make_slot(std::uint32_t hash, std::size_t index) {
        return std::uint64_t{hash} << 32 | static_cast<std::uint32_t>(index + 1);
    }
    static std::uint32_t slot_hash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
    static std::uint32_t slot_index(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }

    name_arena names_;
    std::vector<entry> entries_;
    std::vector<std::uint64_t> slots_;
};

}  // namespace velnm
