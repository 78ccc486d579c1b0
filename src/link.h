// Modules and the link that the reports --check, --xref and --areas read.
//
// Every input (a file, standard input, a member of an archive) is split
// into modules: one starts at the input's start and at each heading record.
// A module is named as -A names its lines, without the last colon: FILE,
// FILE:HEADING, ARCHIVE(MEMBER), ARCHIVE(MEMBER):HEADING. Its symbols are
// the symbol lines the listing prints for it (type U a reference, any other
// a definition), its areas the area records whose name was read.
//
// The link takes every module of the inputs that are not archives, then
// searches the archives in passes for members that define a name the
// modules taken so far reference and none defines; with archives alone it
// takes every member.
//
// What is collected lies per module in flat arrays of 32-bit numbers, the
// names once each in one name table, so that what a run collects can be
// handed on module by module.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "flat_array.h"
#include "name_table.h"
#include "shared_names.h"
#include "velnm.h"

namespace velnm {

/// Every module of a run, in input order. Each array holds records of a
/// few numbers one after another; a module's records run from its starts
/// to the next module's, and there is one module more than were read, where
/// the last one's records end (and one unit more).
struct link_inputs {
    name_table names;
    /// By definition: the name's index, then the value's low 16 bits (all
    /// a report prints of it) with the type letter above them.
    static constexpr std::uint32_t DEF = 2;
    flat_array<std::uint32_t> defs;
    /// By module: each name it references, once.
    flat_array<std::uint32_t> refs;
    /// By area record: the area name's index and the size read with it.
    static constexpr std::uint32_t AREA = 2;
    flat_array<std::uint32_t> areas;
    /// By module: its first definition, reference and area record, and the
    /// lengths of its two names below.
    enum : std::uint32_t { FIRST_DEF, FIRST_REF, FIRST_AREA, FILE_LENGTH, HEADING_LENGTH, MODULE };
    flat_array<std::uint32_t> modules;
    /// By module: its input's name and its heading, null before the input's
    /// first heading record.
    flat_array<const char*> module_names;
    /// By unit (an input that is not an archive, or a member, linked
    /// whole): its first module (the bits of UNIT_FIRST), with UNIT_MEMBER
    /// for a member; the bit between them is the link's.
    static constexpr std::uint32_t UNIT_MEMBER = 0x80000000;
    static constexpr std::uint32_t UNIT_FIRST = 0x3fffffff;
    flat_array<std::uint32_t> units;
    bool plain_input = false;  // some input is not an archive
    /// Collected without definitions: a bit for each name that a symbol defines.
    std::vector<std::uint64_t> defined;
    bool is_defined(std::uint32_t name) const {
        return name / 64 < defined.size() && (defined[name / 64] >> (name % 64) & 1) != 0;
    }

    std::uint32_t module_count() const { return static_cast<std::uint32_t>(modules.size() / MODULE - 1); }
    std::uint32_t unit_count() const { return static_cast<std::uint32_t>(units.size() - 1); }
    /// The field `field` (FIRST_DEF, ..., HEADING_LENGTH) of module `m`.
    [[gnu::always_inline]] std::uint32_t module_field(std::uint32_t m, std::uint32_t field) const {
        return modules[MODULE * m + field];
    }
    [[gnu::always_inline]] bool is_member(std::uint32_t unit) const { return (units[unit] & UNIT_MEMBER) != 0; }
    [[gnu::always_inline]] std::uint32_t first_module(std::uint32_t unit) const { return units[unit] & UNIT_FIRST; }
};

/// The names that the module being read references, to tell the first
/// reference of each from the others: an open table of indexes, each slot
/// stamped with the module it was filled for, so that a new module starts
/// with no slot to clear.
class reference_set {
public:
    /// True when `module` (not 0) had not referenced `name` yet; from now on it has.
    bool add(std::uint32_t name, std::uint32_t module);

private:
    struct slot {
        std::uint32_t name, module;
    };
    void grow();
    std::vector<slot> slots_;  // a power of two of them, or none
    std::uint32_t module_ = 0;
    std::uint32_t count_ = 0;  // of module_'s names
};

/// Collects the modules, told of each record by the lister, or by the
/// parallel listing, whose threads look up the names together: then each
/// record is told in the order one thread reads them, its name looked up
/// first (find_name, by any thread).
class module_collector {
public:
    /// Without `definitions`, a name that a symbol defines is only marked
    /// so (link_inputs::defined), for a report that needs no more of it.
    /// With `threads` (the workers of a parallel run), the names are looked
    /// up through find_name, by any thread, and merged on that many.
    explicit module_collector(bool definitions, int threads = 0)
        : definitions_(definitions), threads_(threads),
          shared_(threads > 0 ? std::make_unique<shared_name_table>() : nullptr) {}
    static constexpr bool wants_file_starts = true;
    void file_start(const char* name) { take_input(name, input_is_member()); }
    void heading(const lister_state& s) { take_heading(heading_of(s)); }
    void symbol(const lister_state& s, char type) { tell(told::symbol, {s.symname, s.symlen}, s.value, type); }
    void area(const lister_state& s) { tell(told::area, s.areaname, s.value); }
    void end() {}

    /// The index of the symbol or area name `name` among the run's names,
    /// added when new; any thread may call it.
    std::uint32_t find_name(std::string_view name);
    /// find_name of names[0..n) into ids, their memory asked for together.
    void find_names(const std::string_view* names, std::size_t n, std::uint32_t* ids);
    /// Tells that an input of `bytes` bytes is to be read, before its
    /// names are looked up: the table makes room for the names it may
    /// hold. Called by one thread at a time.
    void expect_input_bytes(long long bytes);
    /// The start of an input, or of a member of an archive.
    void take_input(std::string_view name, bool member);
    void take_heading(std::string_view name);
    /// A symbol or area record of the name `name`, as find_name gave it.
    void take_symbol(std::uint32_t name, std::uint32_t value, char type) {
        if (type == 'U') {
            if (references_.add(name, module_number())) in_.refs.push_back(name);
        } else if (definitions_) {
            in_.defs.push_back(name);
            in_.defs.push_back((value & 0xffff) | std::uint32_t{static_cast<unsigned char>(type)} << 16);
        } else {
            define(name);
        }
    }
    void take_area(std::uint32_t name, std::uint32_t value);

    /// Closes the last module and unit; `plain_input` tells whether some
    /// input of the run was not an archive (also one without lines).
    [[gnu::noinline]] link_inputs& finish(bool plain_input);

private:
    void start_module(std::string_view heading);
    void take_pending();
    void merge_names();
    void define(std::uint32_t name);
    // 1 + the module being read: counted, since a division a record is
    // slow where the code is built for size.
    std::uint32_t module_number() const { return modules_started_; }

    // The records told since the last batch was taken, taken in order once
    // the names of the batch are looked up together.
    static constexpr int PENDING_MAX = 64;
    enum class told : unsigned char { file_start, member_start, heading, symbol, area };
    struct pending_record {
        told what;
        char type;           // a symbol's
        std::uint32_t value;  // a symbol's or an area's
        std::string_view name;  // a symbol's or area's, in `bytes`; an input's or heading's, kept
        char bytes[NINPUT];
    };
    void tell(told what, std::string_view name, std::uint32_t value = 0, char type = 0);
    void take(told what, std::string_view name, std::uint32_t value, char type, name_table::found f);
    pending_record pending_[PENDING_MAX];
    int pending_count_ = 0;
    link_inputs in_;
    bool definitions_;
    std::string_view file_;  // the input being read, as named
    reference_set references_;
    // With names looked up by any thread: their table, and the bytes of
    // the inputs told of so far.
    int threads_;
    std::unique_ptr<shared_name_table> shared_;
    long long expected_bytes_ = 0;
    std::uint32_t modules_started_ = 0;
};

/// The modules of `in` in the order the link takes them; it marks what it
/// takes in the units' bit left for it.
std::vector<std::uint32_t> link_order(link_inputs& in);

}  // namespace velnm
