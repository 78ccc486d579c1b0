/*
 * Computes the expected output of the link reports from the records that read_records gives.
 * link_report groups the records into modules, lets link pick and order them, and hands that order
 * to check, xref or areas, which see linked modules only. unresolved_report does no link and works
 * on the records of all parts. The link order holds pointers into the module vector, which must
 * stay alive and unchanged until the report is built.
 */
#include "support/link_model.h"

#include <cstdint>
#include <map>
#include <set>

namespace velnm::reference {

namespace {

struct definition {
    std::string name;
    std::uint32_t value;
    char type;
};

struct area_record {
    std::string name;
    std::uint32_t size;
};

struct module {
    std::string name;
    // Index into run.parts, shared by all modules split from one part, which link takes together.
    std::size_t part;
    std::vector<definition> defs;
    std::vector<std::string> refs;  // in input order, repeats kept
    std::vector<area_record> areas;
};

// The modules of every part, in input order.
std::vector<module> modules_of(const run_records& run) {
    std::vector<module> modules;
    for (std::size_t p = 0; p < run.parts.size(); ++p) {
        const part_records& part = run.parts[p];
        // Records ahead of the first heading go to a module named after the part itself, kept even
        // when it stays empty.
        modules.push_back({part.name, p, {}, {}, {}});
        for (const record& r : part.records) {
            // Looked up afresh for each record, because a heading's push_back may move the
            // vector's elements.
            module& m = modules.back();
            switch (r.what) {
            case record::kind::heading: modules.push_back({part.name + ":" + r.name, p, {}, {}, {}}); break;
            case record::kind::symbol:
                if (r.type == 'U') m.refs.push_back(r.name);
                else m.defs.push_back({r.name, r.value, r.type});
                break;
            case record::kind::area: m.areas.push_back({r.name, r.value}); break;
            }
        }
    }
    return modules;
}

// The link, pass by pass; gives the modules in link order.
std::vector<const module*> link(const run_records& run, const std::vector<module>& modules) {
    std::vector<const module*> order;
    std::vector<bool> taken(run.parts.size(), false);
    auto take = [&](std::size_t part) {
        taken[part] = true;
        for (const module& m : modules)
            if (m.part == part) order.push_back(&m);
    };
    // True when the part defines a name that the modules taken so far reference and none of them
    // defines. The sets are rebuilt from order on each call, so a member taken earlier in the same
    // pass counts at once.
    auto wants = [&](std::size_t part) {
        std::set<std::string> defined, referenced;
        for (const module* m : order) {
            for (const definition& d : m->defs) defined.insert(d.name);
            for (const std::string& r : m->refs) referenced.insert(r);
        }
        for (const module& m : modules)
            if (m.part == part)
                for (const definition& d : m.defs)
                    if (referenced.count(d.name) != 0 && defined.count(d.name) == 0) return true;
        return false;
    };
    // Without plain input every part is taken here, members too, and the loop below does not run.
    for (std::size_t p = 0; p < run.parts.size(); ++p)
        if (!run.parts[p].member || !run.plain_input) take(p);
    // Passes repeat until one takes nothing, since a later member may need an earlier one. If
    // plain input references a, the first member defines b, and the second defines a and
    // references b, pass one takes the second member and pass two the first.
    for (bool any = run.plain_input; any;) {
        any = false;
        for (std::size_t p = 0; p < run.parts.size(); ++p) {
            if (!run.parts[p].member || taken[p] || !wants(p)) continue;
            take(p);
            any = true;
        }
    }
    return order;
}

// The digit count is a minimum: 0x2e with 4 gives 002e, while 0x12345 keeps its five digits.
std::string hex(std::uint64_t v, int digits) {
    std::string s;
    do {
        s.insert(s.begin(), "0123456789abcdef"[v % 16]);
        v /= 16;
    } while (v != 0 || static_cast<int>(s.size()) < digits);
    return s;
}

std::string join(const std::vector<std::string>& modules) {
    std::string s;
    for (const std::string& m : modules) s += (s.empty() ? "" : ", ") + m;
    return s;
}

// Each referencing module once, in link order.
std::map<std::string, std::vector<std::string>> referencers(const std::vector<const module*>& order) {
    std::map<std::string, std::vector<std::string>> refs;
    for (const module* m : order)
        for (const std::string& name : std::set<std::string>(m->refs.begin(), m->refs.end()))
            refs[name].push_back(m->name);
    return refs;
}

std::string check(const std::vector<const module*>& order) {
    std::map<std::string, std::vector<std::string>> defs;
    for (const module* m : order)
        for (const definition& d : m->defs) defs[d.name].push_back(m->name);
    // Keyed by name, so both kinds of message come out in one sorted sequence; no name gets both,
    // as the second kind needs a name without definitions.
    std::map<std::string, std::string> lines;
    for (const auto& [name, in] : defs)
        if (in.size() >= 2) lines[name] = "multiply defined: " + name + " (in " + join(in) + ")\n";
    for (const auto& [name, in] : referencers(order))
        if (defs.count(name) == 0) lines[name] = "undefined: " + name + " (referenced in " + join(in) + ")\n";
    std::string out;
    for (const auto& [name, line] : lines) out += line;
    return out;
}

std::string xref(const std::vector<const module*>& order) {
    std::map<std::string, std::string> defs;
    // Only the low 16 bits are shown, so 0x3a0f8 prints as a0f8.
    for (const module* m : order)
        for (const definition& d : m->defs)
            defs[d.name] += hex(d.value & 0xffff, 4) + " " + d.type + " " + m->name + "\n";
    std::map<std::string, std::vector<std::string>> refs = referencers(order);
    std::set<std::string> names;
    for (const auto& entry : defs) names.insert(entry.first);
    for (const auto& entry : refs) names.insert(entry.first);
    std::string out;
    for (const std::string& name : names) {
        out += "\n" + name + ":\n" + defs[name];
        for (const std::string& m : refs[name]) out += "     U " + m + "\n";
    }
    return out;
}

std::string areas(const std::vector<const module*>& order) {
    std::vector<std::string> first_met;
    std::map<std::string, std::uint64_t> totals;
    std::map<std::string, std::string> lines;
    for (const module* m : order)
        for (const area_record& a : m->areas) {
            // Must come before the addition, which creates the entry in totals and would make the
            // area look already met.
            if (totals.count(a.name) == 0) first_met.push_back(a.name);
            totals[a.name] += a.size;
            lines[a.name] += hex(a.size, 4) + " " + m->name + "\n";
        }
    std::string out;
    for (const std::string& name : first_met) out += "\n" + name + ": " + hex(totals[name], 4) + "\n" + lines[name];
    return out;
}

}  // namespace

run_output link_report(const std::string& report, const std::vector<std::string>& names,
                       const std::vector<std::string>& files, const file_opener& open) {
    run_records run = read_records(names, files, open);
    if (!run.error.empty()) return {"", run.error, 1};
    std::vector<module> modules = modules_of(run);
    std::vector<const module*> order = link(run, modules);
    if (report == "--check") {
        std::string out = check(order);
        return {out, "", out.empty() ? 0 : 1};
    }
    return {report == "--xref" ? xref(order) : areas(order), "", 0};
}

run_output unresolved_report(const std::vector<std::string>& names, const std::vector<std::string>& files,
                             const file_opener& open, bool per_file) {
    run_records run = read_records(names, files, open);
    if (!run.error.empty()) return {"", run.error, 1};
    // Gathered from all parts before any reference is judged, so a definition in a later part, or
    // in a member that link would leave out, still resolves a name.
    std::set<std::string> defined;
    for (const part_records& part : run.parts)
        for (const record& r : part.records)
            if (r.what == record::kind::symbol && r.type != 'U') defined.insert(r.name);
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::size_t>> parts_of;  // each part that references it, once
    for (std::size_t p = 0; p < run.parts.size(); ++p)
        for (const record& r : run.parts[p].records) {
            if (r.what != record::kind::symbol || r.type != 'U' || defined.count(r.name) != 0) continue;
            std::vector<std::size_t>& in = parts_of[r.name];
            if (in.empty()) order.push_back(r.name);
            // Parts are visited in rising order, so comparing with the last entry is enough to
            // drop repeats.
            if (in.empty() || in.back() != p) in.push_back(p);
        }
    std::string out;
    for (const std::string& name : order) {
        if (!per_file) out += name + "\n";
        else
            for (std::size_t p : parts_of[name]) out += run.parts[p].name + ":" + name + "\n";
    }
    return {out, "", 0};
}

}  // namespace velnm::reference
