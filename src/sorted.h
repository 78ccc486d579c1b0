// The sorted listing: the symbol lines of one group (one file, one heading)
// are collected, then printed in the order asked for. The names of a group
// lie in one arena and the lines in one array of small entries that point
// into it; both are emptied, not given back, when the group is printed.
#pragma once

#include <cstdint>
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

/// An entry for the name `name` of `namelen` bytes (no zero byte in it).
sorted_entry make_entry(std::uint32_t offset, std::uint32_t value, char type, const char* name,
                        std::size_t namelen);

/// Puts `entries` in the order of `sort` (then reversed when `reverse`):
/// by value, then name bytes, then input order; by name, then input order;
/// or input order.
void order_entries(std::vector<sorted_entry>& entries, const name_arena& names, sort_order sort, bool reverse);

/// The listing for the sort options, told of each record by the lister.
class sorted_listing {
public:
    explicit sorted_listing(const options& o);
    static constexpr bool wants_file_starts = true;
    void file_start(const char* name);
    void heading(const lister_state& s);
    void symbol(const lister_state& s, char type);
    void end();

private:
    void print_group();

    const options& opts_;
    bool headings_shown_;
    line_origin origin_;  // of the group being collected
    std::string file_;    // its input's name, kept past the start of the next input
    char heading_[NCPS];
    name_arena names_;
    std::vector<sorted_entry> entries_;
};

}  // namespace velnm
