// The sorted listing: the symbol lines of one group (one file, one heading)
// are collected, then printed in the order asked for. The names of a group
// lie in one arena and the lines in one array of small entries that point
// into it; both are emptied, not given back, when the group is printed.
#pragma once

#include <cstdint>
#include <vector>

#include "listing.h"
#include "options.h"
#include "velnm.h"

namespace velnm {

/// One collected symbol line; its name is `namelen` bytes at `offset` in
/// the arena. Offsets grow with the input, so they also give input order.
struct sorted_entry {
    std::uint64_t offset;
    std::uint32_t value;
    std::uint8_t namelen;
    char type;
};

/// Puts `entries` in the order of `sort` (then reversed when `reverse`):
/// by value, then name bytes, then input order; by name, then input order;
/// or input order.
void order_entries(std::vector<sorted_entry>& entries, const char* arena, sort_order sort, bool reverse);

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
    char heading_[NCPS];
    std::vector<char> names_;
    std::vector<sorted_entry> entries_;
};

}  // namespace velnm
