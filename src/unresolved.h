// The report of unresolved names: every name that a symbol of type U
// references somewhere in the files and that no symbol of another type
// defines anywhere in them, once, in the order of its first reference; or,
// per file, one "FILE:NAME" line for each file that references it.
//
// The names lie once each in one arena, found again through an open hash
// table of indexes into one array of small entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "name_arena.h"
#include "velnm.h"

namespace velnm {

/// The set of names seen so far, with what was seen of each.
class name_table {
public:
    struct entry {
        std::uint32_t offset;     // of the name in the arena
        std::uint32_t last_file;  // 1 + the last file that referenced it; 0: none
        std::uint8_t namelen;
        bool defined;
    };

    /// The index of `name`, added (neither defined nor referenced) when new.
    std::uint32_t find_or_add(std::string_view name);
    entry& operator[](std::uint32_t i) { return entries_[i]; }
    std::string_view name(std::uint32_t i) const {
        const entry& e = entries_[i];
        return {names_.at(e.offset), e.namelen};
    }
    std::size_t size() const { return entries_.size(); }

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

/// The report for --unresolved, told of each record by the lister.
class unresolved_report {
public:
    explicit unresolved_report(bool per_file) : per_file_(per_file) {}
    static constexpr bool wants_file_starts = true;
    void file_start(const char* name);
    void heading(const lister_state&) {}
    void symbol(const lister_state& s, char type);
    void end();

private:
    void print_names();
    void print_names_per_file();

    bool per_file_;
    name_table table_;
    std::vector<std::uint32_t> first_refs_;  // names in the order of their first reference
    // (name, file) for each file that references a name, in input order.
    std::vector<std::uint32_t> ref_names_;
    std::vector<std::uint32_t> ref_files_;
    std::vector<const char*> files_;  // by file index, as given
};

}  // namespace velnm
