// The set of names a report collects: each name once in one arena, found
// again through an open hash table of 32-bit slots. An index stays the
// name's for the whole run. Each name's bytes in the arena follow a small
// head with room for what the report that owns the table marks on the name
// as it reads (a file or module that last referenced it, whether it is
// defined): the look-up of a symbol line has just read that head, so
// marking it costs no further trip to memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "flat_array.h"
#include "name_arena.h"

namespace velnm {

/// The hash of a name's bytes, the same on every machine.
std::uint32_t hash_name(const char* name, std::size_t n);

/// Names, each once, by index in the order they were first added.
class name_table {
public:
    /// Its names' bytes in blocks of 2^arena_block_bits bytes.
    explicit name_table(unsigned arena_block_bits = name_arena::BLOCK_BITS) : names_(arena_block_bits) {}

    /// Where a name's head lies: its mark, its flags, its length, then its
    /// bytes. The mark and the flags are the owner's, 0 when it is added.
    static constexpr std::size_t HEAD = 6;
    static std::uint32_t mark_at(const char* head) {
        std::uint32_t m;
        std::memcpy(&m, head, sizeof m);
        return m;
    }
    static void set_mark_at(char* head, std::uint32_t m) { std::memcpy(head, &m, sizeof m); }
    static std::uint8_t& flags_at(char* head) { return reinterpret_cast<std::uint8_t&>(head[4]); }

    /// A name's index and its head.
    struct found {
        std::uint32_t id;
        char* head;
    };
    /// The name `name` (at most 255 bytes), added when new.
    found find_or_add(std::string_view name) { return find_or_add(name, hash_name(name.data(), name.size())); }
    /// The same, for a name whose hash_name is `hash`.
    [[gnu::noinline]] found find_or_add(std::string_view name, std::uint32_t hash);
    /// The names `names[0..n)` found or added one after another, as many
    /// calls of find_or_add would, into `out`: their slots are asked of
    /// memory together first, so that the look-ups wait for memory once.
    /// With `hashes`, hashes[i] is the hash_name of names[i].
    void find_or_add_all(const std::string_view* names, std::size_t n, found* out, const std::uint32_t* hashes = nullptr);

    [[gnu::always_inline]] char* head(std::uint32_t i) { return names_.at(offsets_[i]); }
    [[gnu::always_inline]] const char* head(std::uint32_t i) const { return names_.at(offsets_[i]); }
    [[gnu::always_inline]] std::string_view name(std::uint32_t i) const {
        const char* h = head(i);
        return {h + HEAD, static_cast<unsigned char>(h[HEAD - 1])};
    }
    /// Where the bytes of name `i` lie in the arena.
    std::uint32_t name_offset(std::uint32_t i) const { return offsets_[i] + static_cast<std::uint32_t>(HEAD); }
    std::uint32_t mark(std::uint32_t i) const { return mark_at(head(i)); }
    /// Asks memory ahead for where the head of name `i` lies, and then,
    /// once that has come, for the head itself: a walk over names in an
    /// order of their own waits for memory once, not twice, a name.
    void prefetch_place(std::uint32_t i) const { __builtin_prefetch(&offsets_[i]); }
    void prefetch_head(std::uint32_t i) const { __builtin_prefetch(head(i)); }
    void set_mark(std::uint32_t i, std::uint32_t m) { set_mark_at(head(i), m); }
    std::uint8_t& flags(std::uint32_t i) { return flags_at(head(i)); }
    std::size_t size() const { return offsets_.size(); }
    /// Makes room to hold `names` names without growing, where there is
    /// less: a table that grows from small places every name again at
    /// each doubling.
    void expect(std::size_t names);
    /// Gives back the memory of the look-ups, once every name is in: the
    /// names stay, and a later look-up makes the slots again.
    void end_lookups();
    /// Gives back where each index's name lies, once no name is looked for
    /// by its index any more: the names stay in the arena.
    void release_indexes() { offsets_.release(); }
    /// The arena the names lie in, at their name_offset.
    name_arena& arena() { return names_; }

    /// The names of the tables `parts[0..n)` (of one block size) as one
    /// table, without its look-ups: the names of each part after those of
    /// the part before, in their order, each part's placed on any of up to
    /// `threads` threads. The parts are left without names.
    static name_table merge(name_table* parts, std::uint32_t n, int threads = 0);

private:
    void grow() { grow_for(size() + 1); }
    void grow_for(std::size_t names);
    void place(std::uint32_t hash, std::uint32_t index);

    // A slot holds 1 + the index of its name in its low `shift_` bits (the
    // slots are 2^shift_, more than the names), 0 when empty, and the high
    // bits of the name's hash above them, so that a search passes nearly
    // every other name without a look at its bytes. Growing places every
    // name again from its bytes, so the old slots go before the new come.
    name_arena names_;
    flat_array<std::uint32_t> offsets_;
    std::vector<std::uint32_t> slots_;
    unsigned shift_ = 0;
};

}  // namespace velnm
