#include "unresolved.h"

#include "emit.h"
#include "listing.h"

namespace velnm {

namespace {

// The flags of a name that a symbol of another type than U defines.
constexpr std::uint8_t DEFINED = 1;

}  // namespace

// The names are printed at the end: each is kept, since the reader keeps
// a member's name only while the member is read.
void unresolved_report::file_start(const char* name) { files_.push_back(keep_name(name)); }

void unresolved_report::symbol(const lister_state& s, char type) {
    std::uint32_t id = table_.find_or_add({s.symname, s.symlen});
    name_table::entry& e = table_[id];
    if (type != 'U') {
        e.flags = DEFINED;
        return;
    }
    bool first_ref = e.mark == 0;
    auto file = static_cast<std::uint32_t>(files_.size());
    if (e.mark == file) return;
    e.mark = file;
    if (first_ref) first_refs_.push_back(id);
    if (per_file_) {
        ref_names_.push_back(id);
        ref_files_.push_back(file - 1);
    }
}

void unresolved_report::end() {
    if (per_file_) print_names_per_file();
    else print_names();
}

void unresolved_report::print_names() {
    for (std::uint32_t id : first_refs_) {
        if (table_[id].flags == DEFINED) continue;
        std::string_view name = table_.name(id);
        symbol_fields f{0, 'U', name.data(), name.size()};
        emit_line(symbol_line_bound(nullptr, f.namelen),
                  [&](char* p) { return print_symbol_line(p, format::just_symbols, nullptr, f); });
    }
}

// The (name, file) pairs are in input order, so files come in command-line
// order within each name: counting the pairs of each name and placing them
// in its bucket keeps that order, and the buckets are then read in the
// order of the names' first references.
void unresolved_report::print_names_per_file() {
    std::vector<std::uint32_t> start(table_.size() + 1, 0);
    for (std::uint32_t id : ref_names_) ++start[id + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::uint32_t> files(ref_files_.size());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t n = 0; n < ref_names_.size(); ++n) files[fill[ref_names_[n]]++] = ref_files_[n];
    for (std::uint32_t id : first_refs_) {
        if (table_[id].flags == DEFINED) continue;
        std::string_view name = table_.name(id);
        symbol_fields f{0, 'U', name.data(), name.size()};
        for (std::uint32_t k = start[id]; k < start[id + 1]; ++k) {
            line_origin origin{files_[files[k]], false, {}};
            emit_line(symbol_line_bound(&origin, f.namelen),
                      [&](char* p) { return print_symbol_line(p, format::just_symbols, &origin, f); });
        }
    }
}

}  // namespace velnm
