#include "link.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velnm {

namespace {

// The bit of a unit that the link sets when it takes the unit.
constexpr std::uint32_t LINKED = 0x40000000;

// The link as it goes: which units are taken (a bit of each unit), which
// names the modules taken define and reference (a state of each name),
// and the members still to be visited.
class linker {
public:
    explicit linker(link_inputs& in) : in_(in), state_(in.names.size(), 0), flagged_(in.unit_count() / 64 + 1, 0) {}

    std::vector<std::uint32_t> run();

private:
    static constexpr std::uint8_t DEFINED = 1;
    static constexpr std::uint8_t REFERENCED = 2;

    void index_members();
    void take(std::uint32_t unit);
    void wanted(std::uint32_t name);
    bool defines_wanted(std::uint32_t unit);
    void flag(std::uint32_t unit);
    std::uint32_t next_flagged(std::uint32_t from);
    void search_members();
    std::uint8_t& state(std::uint32_t name) { return state_[name]; }
    bool taken(std::uint32_t unit) const { return (in_.units[unit] & LINKED) != 0; }

    link_inputs& in_;
    // What the modules taken do with each name: a byte a name, apart from
    // the names' bytes, so that a look at it seldom goes to memory.
    std::vector<std::uint8_t> state_;
    std::vector<std::uint32_t> order_;
    // The members that define each name, as a table of runs by name.
    std::vector<std::uint32_t> definers_start_;
    std::vector<std::uint32_t> definers_;
    // The members to visit, a bit each: every member that defines a wanted
    // name is among them.
    std::vector<std::uint64_t> flagged_;
    std::uint32_t flagged_count_ = 0;
};

// Each member that defines a name, once for each definition: counted
// first, then placed. While they are placed, the entry after a name's holds
// where its next one goes, and ends where the name's next run begins.
void linker::index_members() {
    definers_start_.assign(in_.names.size() + 1, 0);
    for (int fill = 0; fill < 2; ++fill) {
        for (std::uint32_t u = 0; u < in_.unit_count(); ++u) {
            if (!in_.is_member(u)) continue;
            std::uint32_t last = in_.module_field(in_.first_module(u + 1), link_inputs::FIRST_DEF);
            for (std::uint32_t d = in_.module_field(in_.first_module(u), link_inputs::FIRST_DEF); d < last; ++d) {
                std::uint32_t name = in_.defs[link_inputs::DEF * d];
                if (fill == 0) ++definers_start_[name + 1];
                else definers_[definers_start_[name + 1]++] = u;
            }
        }
        if (fill == 0) {
            for (std::size_t i = 1; i < definers_start_.size(); ++i) definers_start_[i] += definers_start_[i - 1];
            definers_.assign(definers_start_.back(), 0);
            for (std::size_t i = definers_start_.size() - 1; i > 0; --i) definers_start_[i] = definers_start_[i - 1];
        }
    }
}

// Takes every module of the unit: first what they define, then what they
// reference, so that a name the unit itself defines is wanted of nobody.
void linker::take(std::uint32_t unit) {
    in_.units[unit] |= LINKED;
    std::uint32_t first = in_.first_module(unit);
    std::uint32_t last = in_.first_module(unit + 1);
    for (std::uint32_t m = first; m < last; ++m) order_.push_back(m);
    std::uint32_t defs_end = in_.module_field(last, link_inputs::FIRST_DEF);
    for (std::uint32_t d = in_.module_field(first, link_inputs::FIRST_DEF); d < defs_end; ++d)
        state(in_.defs[link_inputs::DEF * d]) |= DEFINED;
    std::uint32_t refs_end = in_.module_field(last, link_inputs::FIRST_REF);
    for (std::uint32_t r = in_.module_field(first, link_inputs::FIRST_REF); r < refs_end; ++r) {
        std::uint8_t& known = state(in_.refs[r]);
        if (known != 0) continue;  // referenced or defined already: no news
        known = REFERENCED;
        wanted(in_.refs[r]);
    }
}

// A name is wanted from now on: the members that define it and are not
// taken are to be visited.
void linker::wanted(std::uint32_t name) {
    for (std::uint32_t i = definers_start_[name]; i < definers_start_[name + 1]; ++i)
        if (!taken(definers_[i])) flag(definers_[i]);
}

bool linker::defines_wanted(std::uint32_t unit) {
    std::uint32_t last = in_.module_field(in_.first_module(unit + 1), link_inputs::FIRST_DEF);
    for (std::uint32_t d = in_.module_field(in_.first_module(unit), link_inputs::FIRST_DEF); d < last; ++d)
        if (state(in_.defs[link_inputs::DEF * d]) == REFERENCED) return true;
    return false;
}

void linker::flag(std::uint32_t unit) {
    std::uint64_t bit = std::uint64_t{1} << (unit % 64);
    if ((flagged_[unit / 64] & bit) != 0) return;
    flagged_[unit / 64] |= bit;
    ++flagged_count_;
}

// The first member flagged from `from` on, unflagged; unit_count() when none.
std::uint32_t linker::next_flagged(std::uint32_t from) {
    for (std::uint32_t w = from / 64; w < flagged_.size(); ++w) {
        std::uint64_t bits = flagged_[w];
        if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
        if (bits == 0) continue;
        std::uint32_t unit = w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
        flagged_[w] &= ~(std::uint64_t{1} << (unit % 64));
        --flagged_count_;
        return unit;
    }
    return in_.unit_count();
}

// The passes: the flagged members in archive order, a new pass from the
// first archive once the last member is passed. A member that defines no
// wanted name is visited without a word, as a pass over every member would
// visit it; one that was flagged after the pass went by waits for the next
// pass. The passes end when no member is flagged, which is when a whole pass
// takes nothing.
void linker::search_members() {
    std::uint32_t at = 0;
    while (flagged_count_ > 0) {
        std::uint32_t unit = next_flagged(at);
        if (unit == in_.unit_count()) {
            at = 0;
            continue;
        }
        at = unit + 1;
        if (!taken(unit) && defines_wanted(unit)) take(unit);
    }
}

std::vector<std::uint32_t> linker::run() {
    order_.reserve(in_.module_count());
    index_members();
    for (std::uint32_t u = 0; u < in_.unit_count(); ++u)
        if (!in_.is_member(u)) take(u);
    search_members();
    return std::move(order_);
}

}  // namespace

[[gnu::noinline]] std::vector<std::uint32_t> link_order(link_inputs& in) {
    if (in.plain_input) return linker(in).run();
    // Archives alone: every member is taken, in order, whatever its names.
    for (std::uint32_t u = 0; u < in.unit_count(); ++u) in.units[u] |= LINKED;
    std::vector<std::uint32_t> order(in.module_count());
    for (std::uint32_t m = 0; m < in.module_count(); ++m) order[m] = m;
    return order;
}

}  // namespace velnm
