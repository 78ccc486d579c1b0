#include "unresolved.h"

#include <new>

#include "emit.h"
#include "listing.h"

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
            entries_.push_back({offset, 0, static_cast<std::uint8_t>(name.size()), false});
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

// The names are printed at the end: each is kept, since the reader keeps
// a member's name only while the member is read.
void unresolved_report::file_start(const char* name) { files_.push_back(keep_name(name)); }

void unresolved_report::symbol(const lister_state& s, char type) {
    std::uint32_t id = table_.find_or_add({s.symname, s.symlen});
    name_table::entry& e = table_[id];
    if (type != 'U') {
        e.defined = true;
        return;
    }
    bool first_ref = e.last_file == 0;
    auto file = static_cast<std::uint32_t>(files_.size());
    if (e.last_file == file) return;
    e.last_file = file;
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
        if (table_[id].defined) continue;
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
        if (table_[id].defined) continue;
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
