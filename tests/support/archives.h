// Archives built for tests and fuzzing: members with the headers that
// binutils writes in its deterministic mode, in the GNU or the BSD layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velnm::testing {

/// A member header: the name field and the size field padded with blanks,
/// the date, owner, group and mode as binutils writes them, the end mark.
inline std::string archive_header(std::string_view name_field, std::string_view size_field,
                                  std::string_view end_mark = "`\n") {
    auto padded = [](std::string_view s, std::size_t n) {
        std::string p(s.substr(0, n));
        return p + std::string(n - p.size(), ' ');
    };
    return padded(name_field, 16) + padded("0", 12) + padded("0", 6) + padded("0", 6) + padded("644", 8) +
           padded(size_field, 10) + std::string(end_mark);
}

/// A member: its header, its data and, after data of odd size, `pad`.
inline std::string archive_member(std::string_view name_field, std::string_view data, char pad = '\n') {
    std::string m = archive_header(name_field, std::to_string(data.size())) + std::string(data);
    if (data.size() % 2 != 0) m += pad;
    return m;
}

/// How the members of a built archive are named: GNU short names ("x/"),
/// GNU long names (all in the `//` table), BSD short names (padded with
/// blanks), BSD long names (#1/N, the name first in the data, padded with
/// zero bytes).
enum class archive_naming { gnu_short, gnu_long, bsd_short, bsd_long };

struct archive_entry {
    std::string name;  // fits the naming's field: at most 15 bytes for GNU short, 16 for BSD short
    std::string text;
};

/// An archive of `entries` named as `naming` says, with the layout's symbol
/// tables first when `symbol_tables` is set, each member of odd size padded
/// with `pad`.
inline std::string build_archive(const std::vector<archive_entry>& entries, archive_naming naming, bool symbol_tables,
                                 char pad = '\n') {
    bool bsd = naming == archive_naming::bsd_short || naming == archive_naming::bsd_long;
    std::string a = "!<arch>\n";
    // Symbol tables hold binary offsets and names; text that looks like a
    // record shows that they are not read as text.
    const std::string symbols = std::string("\0\0\0\2", 4) + "S symbol_table Def1\n";
    if (symbol_tables && bsd) a += archive_member("__.SYMDEF SORTED", symbols, pad);
    if (symbol_tables && !bsd) a += archive_member("/", symbols, pad) + archive_member("/SYM64/", symbols, pad);
    std::vector<std::size_t> offsets;
    if (naming == archive_naming::gnu_long) {
        std::string table;
        for (const archive_entry& e : entries) {
            offsets.push_back(table.size());
            table += e.name + "/\n";
        }
        a += archive_member("//", table, pad);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const archive_entry& e = entries[i];
        switch (naming) {
        case archive_naming::gnu_short: a += archive_member(e.name + "/", e.text, pad); break;
        case archive_naming::gnu_long: a += archive_member("/" + std::to_string(offsets[i]), e.text, pad); break;
        case archive_naming::bsd_short: a += archive_member(e.name, e.text, pad); break;
        case archive_naming::bsd_long: {
            // Zero bytes pad the name to a multiple of four bytes, as some librarians write it.
            std::string name = e.name + std::string(4 - e.name.size() % 4, '\0');
            a += archive_member("#1/" + std::to_string(name.size()), name + e.text, pad);
            break;
        }
        }
    }
    return a;
}

}  // namespace velnm::testing
