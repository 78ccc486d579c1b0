// The report of unresolved names: every name that a symbol of type U
// references somewhere in the files and that no symbol of another type
// defines anywhere in them, once, in the order of its first reference; or,
// per file, one "FILE:NAME" line for each file that references it.
//
// The names lie once each in one name table; an entry's mark is 1 + the
// last file that referenced it (0: none), its flags whether it is defined.
#pragma once

#include <cstdint>
#include <vector>

#include "name_table.h"
#include "velnm.h"

namespace velnm {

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
