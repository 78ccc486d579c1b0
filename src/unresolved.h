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
        std::uint32_t hash;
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

    name_arena names_;
    std::vector<entry> entries_;
    std::vector<std::uint32_t> slots_;  // 0: empty; otherwise 1 + an index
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
