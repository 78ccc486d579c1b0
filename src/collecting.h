// One loop for every listing that collects before it prints (the sorted
// listing, the reports): the lister tells each record through one call, so
// that the lister's reading of a record is built once for all of them
// rather than once for each. What they do with a record costs far more than
// the call.
#pragma once

#include "lister.h"
#include "velnm.h"

namespace velnm {

/// A collecting listing, seen by the lister through one call.
struct collecting_listing {
    enum class event { file_start, heading, symbol, area };
    static constexpr bool wants_file_starts = true;

    void* self;
    /// Tells `self` of the event; `s` is null for a file's start, `name`
    /// null for the others.
    void (*tell)(void* self, event e, const lister_state* s, char type, const char* name);
    bool wants_areas;

    void file_start(const char* name) { tell(self, event::file_start, nullptr, 0, name); }
    void heading(const lister_state& s) { tell(self, event::heading, &s, 0, nullptr); }
    void symbol(const lister_state& s, char type) { tell(self, event::symbol, &s, type, nullptr); }
    void area(const lister_state& s) {
        if (wants_areas) tell(self, event::area, &s, 0, nullptr);
    }
    void end() {}
};

/// Reads every line of the chain into `out`, with the fields `s`; the end
/// of the listing is the caller's to tell.
void list_collecting(lister_state& s, collecting_listing& out);

/// `out` seen through one call; its end is the caller's to call.
template <class Listing>
collecting_listing collecting(Listing& out) {
    using event = collecting_listing::event;
    auto tell = [](void* p, event e, const lister_state* s, char type, const char* name) {
        auto* l = static_cast<Listing*>(p);
        switch (e) {
        case event::file_start: l->file_start(name); break;
        case event::heading: l->heading(*s); break;
        case event::symbol: l->symbol(*s, type); break;
        case event::area:
            if constexpr (lister_detail::wants_areas<Listing>) l->area(*s);
            break;
        }
    };
    return {&out, tell, lister_detail::wants_areas<Listing>};
}

}  // namespace velnm
