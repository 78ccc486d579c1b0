#include "link_report.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "listing.h"
#include "sorted.h"
#include "sys/out.h"

namespace velnm {

namespace {

// Writes the pieces of a line straight into the listing's buffer.
class line_buffer {
public:
    line_buffer& put(std::string_view s) {
        sys::out_write(s.data(), s.size());
        return *this;
    }
    line_buffer& put(char c) { return put(std::string_view(&c, 1)); }
    // The value in lower-case hexadecimal, at least `digits` digits.
    line_buffer& hex(std::uint64_t value, int digits) {
        char buf[16];
        int n = 16;
        do {
            buf[--n] = listing_detail::hexpairs[2 * (value & 0xf) + 1];  // the low digit of a byte below 16
            value >>= 4;
        } while (value != 0 || n > 16 - digits);
        return put(std::string_view(buf + n, static_cast<std::size_t>(16 - n)));
    }
    [[gnu::always_inline]] void end() { put('\n'); }
};

// The records of the linked modules grouped by name, each group in link
// order: group g's records are at start[g] .. start[g + 1] of `module`
// (the module of each) and, when asked for, `record` (its index among the
// records).
struct grouped {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> module;
    std::vector<std::uint32_t> record;

    [[gnu::always_inline]] std::uint32_t count(std::uint32_t name) const { return start[name + 1] - start[name]; }
};

// Groups the records of the kind `kind` (FIRST_DEF, ...) of the modules in
// `order` by name, with their indexes when `with_records`: record r's name
// is records[r * width]. Counted first,
// then placed; while they are placed, the start after a name's holds where
// its next record goes, and ends where the name's next group begins.
grouped group_by_name(const link_inputs& in, const std::vector<std::uint32_t>& order, std::uint32_t kind,
                      const flat_array<std::uint32_t>& records, std::uint32_t width, bool with_records) {
    grouped g;
    g.start.assign(in.names.size() + 1, 0);
    for (int fill = 0; fill < 2; ++fill) {
        for (std::uint32_t m : order)
            for (std::uint32_t r = in.module_field(m, kind); r < in.module_field(m + 1, kind); ++r) {
                std::uint32_t& at = g.start[records[r * width] + 1];
                if (fill == 0) {
                    ++at;
                    continue;
                }
                if (with_records) g.record[at] = r;
                g.module[at++] = m;
            }
        if (fill == 0) {
            for (std::size_t i = 1; i < g.start.size(); ++i) g.start[i] += g.start[i - 1];
            g.module.assign(g.start.back(), 0);
            if (with_records) g.record.assign(g.start.back(), 0);
            for (std::size_t i = g.start.size() - 1; i > 0; --i) g.start[i] = g.start[i - 1];
        }
    }
    return g;
}

grouped group_defs(const link_inputs& in, const std::vector<std::uint32_t>& order, bool with_records) {
    return group_by_name(in, order, link_inputs::FIRST_DEF, in.defs, link_inputs::DEF, with_records);
}

grouped group_refs(const link_inputs& in, const std::vector<std::uint32_t>& order) {
    return group_by_name(in, order, link_inputs::FIRST_REF, in.refs, 1, false);
}

grouped group_areas(const link_inputs& in, const std::vector<std::uint32_t>& order) {
    return group_by_name(in, order, link_inputs::FIRST_AREA, in.areas, link_inputs::AREA, true);
}

// A module's name: its input's, and ":HEADING" after a heading record.
void put_module(line_buffer& line, const link_inputs& in, std::uint32_t m) {
    line.put({in.module_names[2 * m], in.module_field(m, link_inputs::FILE_LENGTH)});
    if (const char* heading = in.module_names[2 * m + 1])
        line.put(':').put({heading, in.module_field(m, link_inputs::HEADING_LENGTH)});
}

// The names `ids` in the order of their bytes.
void sort_by_bytes(std::vector<std::uint32_t>& ids, name_table& names) {
    std::vector<sorted_entry> entries;
    entries.reserve(ids.size());
    for (std::uint32_t id : ids) {
        std::string_view name = names.name(id);
        entries.push_back(make_entry(names.name_offset(id), id, 0, name.data(), name.size()));
    }
    order_entries(entries, names.arena(), sort_order::name, false);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = entries[i].value;
}

// "M1, M2, ..." for the records k0 .. k1 of a group.
void put_modules(line_buffer& line, const link_inputs& in, const grouped& g, std::uint32_t k0, std::uint32_t k1) {
    for (std::uint32_t k = k0; k < k1; ++k) {
        if (k != k0) line.put(", ");
        put_module(line, in, g.module[k]);
    }
}

// The names that the linked modules define or reference, in the order of
// their bytes; with `problems`, only those defined twice or more, or
// referenced and not defined.
std::vector<std::uint32_t> names_to_print(link_inputs& in, const grouped& defs, const grouped& refs,
                                          bool problems) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; id < in.names.size(); ++id) {
        std::uint32_t n = defs.count(id);
        if (problems ? n >= 2 || (n == 0 && refs.count(id) > 0) : n + refs.count(id) > 0) ids.push_back(id);
    }
    sort_by_bytes(ids, in.names);
    return ids;
}

// The names of a report come in the order of their bytes, and what each
// one prints lies anywhere: it is read for a batch of names before any is
// printed, so that those reads go to memory together.
constexpr std::size_t PRINT_BATCH = 64;
struct to_print {
    std::string_view name;
    std::uint32_t defs, refs, defs_end, refs_end;  // its records in each group
};

// The names ids[first ..], PRINT_BATCH of them or the rest, into `batch`.
std::span<const to_print> gather(const link_inputs& in, const grouped& defs, const grouped& refs,
                                                  const std::vector<std::uint32_t>& ids, std::size_t first,
                                                  to_print* batch) {
    std::size_t n = std::min(PRINT_BATCH, ids.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t id = ids[first + i];
        batch[i] = {in.names.name(id), defs.start[id], refs.start[id], defs.start[id + 1], refs.start[id + 1]};
    }
    return {batch, n};
}

int print_check(link_inputs& in, const std::vector<std::uint32_t>& order) {
    grouped defs = group_defs(in, order, false);
    grouped refs = group_refs(in, order);
    std::vector<std::uint32_t> problems = names_to_print(in, defs, refs, true);
    line_buffer line;
    to_print batch[PRINT_BATCH];
    for (std::size_t first = 0; first < problems.size(); first += PRINT_BATCH) {
        for (const to_print& p : gather(in, defs, refs, problems, first, batch)) {
            bool twice = p.defs_end - p.defs >= 2;
            line.put(twice ? "multiply defined: " : "undefined: ").put(p.name);
            line.put(twice ? " (in " : " (referenced in ");
            put_modules(line, in, twice ? defs : refs, twice ? p.defs : p.refs, twice ? p.defs_end : p.refs_end);
            line.put(')').end();
        }
    }
    return problems.empty() ? 0 : 1;
}

void print_xref(link_inputs& in, const std::vector<std::uint32_t>& order) {
    grouped defs = group_defs(in, order, true);
    grouped refs = group_refs(in, order);
    line_buffer line;
    std::vector<std::uint32_t> ids = names_to_print(in, defs, refs, false);
    to_print batch[PRINT_BATCH];
    for (std::size_t first = 0; first < ids.size(); first += PRINT_BATCH) {
        for (const to_print& p : gather(in, defs, refs, ids, first, batch)) {
            line.put('\n').put(p.name).put(':').end();
            for (std::uint32_t k = p.defs; k < p.defs_end; ++k) {
                const std::uint32_t* d = &in.defs[link_inputs::DEF * defs.record[k]];
                line.hex(d[1] & 0xffff, 4).put(' ').put(static_cast<char>(d[1] >> 16)).put(' ');
                put_module(line, in, defs.module[k]);
                line.end();
            }
            for (std::uint32_t k = p.refs; k < p.refs_end; ++k) {
                line.put("     U ");
                put_module(line, in, refs.module[k]);
                line.end();
            }
        }
    }
}

void print_areas(const link_inputs& in, const std::vector<std::uint32_t>& order) {
    grouped areas = group_areas(in, order);
    // Each area by its first record in link order: the group holds its
    // records in that order, so the first records, in link order, are those
    // that lie first in their groups.
    line_buffer line;
    auto size_of = [&](std::uint32_t k) { return in.areas[link_inputs::AREA * areas.record[k] + 1]; };
    for (std::uint32_t m : order) {
        std::uint32_t end = in.module_field(m + 1, link_inputs::FIRST_AREA);
        for (std::uint32_t r = in.module_field(m, link_inputs::FIRST_AREA); r < end; ++r) {
            std::uint32_t id = in.areas[link_inputs::AREA * r];
            if (areas.record[areas.start[id]] != r) continue;
            std::uint64_t total = 0;
            for (std::uint32_t k = areas.start[id]; k < areas.start[id + 1]; ++k) total += size_of(k);
            line.put('\n').put(in.names.name(id)).put(": ").hex(total, 4).end();
            for (std::uint32_t k = areas.start[id]; k < areas.start[id + 1]; ++k) {
                line.hex(size_of(k), 4).put(' ');
                put_module(line, in, areas.module[k]);
                line.end();
            }
        }
    }
}

}  // namespace

// How far ahead of the reference it reads a walk asks for a name's head.
constexpr std::uint32_t REF_AHEAD = 48;

void print_unresolved(link_inputs& in, bool per_file) {
    // For each name, 1 + the last unit that referenced it, 0 before the
    // first: numbers of their own, so that only the names printed are read.
    std::vector<std::uint32_t> mark(in.names.size(), 0);
    // The names in the order of their first reference, and for each unit
    // that references a name, (name, unit) in input order.
    flat_array<std::uint32_t> first_refs, pairs;
    for (std::uint32_t u = 0; u < in.unit_count(); ++u) {
        std::uint32_t first = in.module_field(in.first_module(u), link_inputs::FIRST_REF);
        std::uint32_t last = in.module_field(in.first_module(u + 1), link_inputs::FIRST_REF);
        for (std::uint32_t r = first; r < last; ++r) {
            // The marks ahead, as the references lie in all units.
            if (r + REF_AHEAD < in.refs.size()) __builtin_prefetch(&mark[in.refs[r + REF_AHEAD]]);
            std::uint32_t id = in.refs[r];
            if (in.is_defined(id) || mark[id] == u + 1) continue;
            if (mark[id] == 0) first_refs.push_back(id);
            mark[id] = u + 1;
            pairs.push_back(id);
            pairs.push_back(u);
        }
    }
    // Each name's units, counted and then placed in input order; a name's
    // mark now holds where its next unit goes.
    std::vector<std::uint32_t> units(per_file ? pairs.size() / 2 : 0);
    if (per_file) {
        std::uint32_t at = 0;
        for (std::uint32_t id : first_refs) mark[id] = 0;
        for (std::size_t p = 0; p < pairs.size(); p += 2) ++mark[pairs[p]];
        for (std::uint32_t id : first_refs) {
            std::uint32_t n = mark[id];
            mark[id] = at;
            at += n;
        }
        for (std::size_t p = 0; p < pairs.size(); p += 2) units[mark[pairs[p]]++] = pairs[p + 1];
    }
    name_table& names = in.names;
    line_buffer line;
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < first_refs.size(); ++i) {
        std::uint32_t id = first_refs[i];
        if (i + 2 * REF_AHEAD < first_refs.size()) names.prefetch_place(first_refs[i + 2 * REF_AHEAD]);
        if (i + REF_AHEAD < first_refs.size()) names.prefetch_head(first_refs[i + REF_AHEAD]);
        if (!per_file) {
            line.put(names.name(id)).end();
            continue;
        }
        for (; k < mark[id]; ++k)
            line.put({in.module_names[2 * in.first_module(units[k])], in.module_field(in.first_module(units[k]),
                     link_inputs::FILE_LENGTH)}).put(':').put(names.name(id)).end();
    }
}

[[gnu::noinline]] int print_link_report(report_kind kind, link_inputs& in,
                                        const std::vector<std::uint32_t>& order) {
    switch (kind) {
    case report_kind::check: return print_check(in, order);
    case report_kind::xref: print_xref(in, order); break;
    case report_kind::areas: print_areas(in, order); break;
    default: break;
    }
    return 0;
}

}  // namespace velnm
