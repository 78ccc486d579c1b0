// The sorted listing, and the listing with sizes: the symbol lines of one
// group (one file, one heading) are collected, then printed in the order
// asked for. A symbol's size needs every symbol listed after its area
// record, so with sizes the groups are held until the area ends. The names
// lie in one arena and the lines in one array of small entries that point
// into it; both are emptied, not given back, when what they hold is printed.
// With sizes, each name in the arena has its size after its zero byte, so
// that the entries of every listing stay as small as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "listing.h"
#include "name_arena.h"
#include "options.h"
#include "velnm.h"

namespace velnm {

/// One collected symbol line; its name is `namelen` bytes at `offset` in
/// the arena, stored with a zero after it. Offsets grow with the input, so
/// they also give input order.
/// The key is eight bytes of the name as a big-endian number, zeros after
/// its end: the first eight when the entry is made, later ones while
/// sorting, so that names are compared without a look into the arena.
struct sorted_entry {
    std::uint32_t key_high;
    std::uint32_t key_low;
    std::uint32_t offset;
    std::uint32_t value;
    std::uint8_t namelen;
    char type;
};

/// An entry for the name `name` of `namelen` bytes (no zero byte in it),
/// keyed from its byte `depth` on.
sorted_entry make_entry(std::uint32_t offset, std::uint32_t value, char type, const char* name,
                        std::size_t namelen, std::size_t depth = 0);

/// The size kept in `names` after the zero byte of the entry's name (for
/// the listing with sizes, whose names have room for it).
inline std::uint32_t size_in(const name_arena& names, const sorted_entry& e) {
    std::uint32_t size;
    std::memcpy(&size, names.at(e.offset) + e.namelen + 1, sizeof size);
    return size;
}
inline void set_size_in(name_arena& names, const sorted_entry& e, std::uint32_t size) {
    std::memcpy(names.at(e.offset) + e.namelen + 1, &size, sizeof size);
}

/// Puts the entries, in input order, in the order of `sort` (then reversed
/// when `reverse`): by value, then name bytes, then input order; by name,
/// then input order; by size (size_in: the names have room for sizes),
/// then as by value; or input order. The keys are left as the sort needed.
void order_entries(sorted_entry* first, sorted_entry* last, name_arena& names, sort_order sort, bool reverse);
inline void order_entries(std::vector<sorted_entry>& entries, name_arena& names, sort_order sort, bool reverse) {
    order_entries(entries.data(), entries.data() + entries.size(), names, sort, reverse);
}

/// Puts the entries in the order of their names, then input order, when
/// their names agree before `depth` and they were made keyed from there.
void order_by_name(sorted_entry* first, sorted_entry* last, const name_arena& names, std::size_t depth);

/// The sizes of the entries of one area, listed after its record, whose
/// size is `area_size`, into `sizes` (one for each entry, in order): for a
/// definition (type other than U) the distance from its value to the next
/// greater value among them, or for the greatest to `area_size`, 0 when the
/// value lies past it; 0 for a reference. `scratch` is working room, kept
/// from call to call.
void assign_sizes(const sorted_entry* first, const sorted_entry* last, std::uint32_t area_size,
                  std::vector<std::uint64_t>& scratch, std::vector<std::uint32_t>& sizes);

/// The listing for the sort options and for sizes, told of each record by
/// the lister.
class sorted_listing {
public:
    explicit sorted_listing(const options& o);
    static constexpr bool wants_file_starts = true;
    // Once a file, a heading or an area: kept out of the loop over lines,
    // and built for size.
    [[gnu::cold]] void file_start(const char* name);
    [[gnu::cold]] void heading(const lister_state& s);
    [[gnu::cold]] void area(const lister_state& s);
    void symbol(const lister_state& s, char type);
    void end();

private:
    // The lines of one file, or of one heading record and the lines after
    // it in the same file: its entries run from `first` to the next group's.
    struct group {
        std::size_t first;
        std::string file;  // a copy: the reader keeps a member's name only while it reads the member
        bool has_heading;
        bool heading_line;  // its heading is printed before its lines
        std::uint8_t heading_len;
        char heading[NCPS];
    };
    [[gnu::cold]] void open_group(const std::string& file, const lister_state* heading);
    [[gnu::cold]] void resolve_sizes();  // once an area record
    void print_groups(std::size_t count);
    void print_group(const group& g, sorted_entry* first, sorted_entry* last);

    const options& opts_;
    bool headings_shown_;
    // Sizes are worked out (-S or --size-sort, unless only references
    // show): the groups wait for the end of the area.
    bool sized_;
    std::size_t size_room_;  // bytes after each name's zero: 4 with sizes
    bool in_area_ = false;   // an area record has been read
    std::uint32_t area_size_ = 0;
    std::size_t area_first_ = 0;  // the first entry after the area record
    std::vector<group> groups_;   // not yet printed; the last one is open
    name_arena names_;
    name_arena spare_names_;  // where the names of the open group move
    std::vector<sorted_entry> entries_;
    std::vector<std::uint64_t> by_value_;
    std::vector<std::uint32_t> sizes_;
};

}  // namespace velnm
