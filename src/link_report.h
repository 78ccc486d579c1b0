// The reports of the link on standard output:
//   --check   "multiply defined: NAME (in MODULE, ...)" and
//             "undefined: NAME (referenced in MODULE, ...)", by name;
//   --xref    for each name, by name: "\nNAME:\n", then "VVVV T MODULE" for
//             each definition and "     U MODULE" for each module that
//             references it;
//   --areas   for each area, in the order it is first met: "\nAREA: TOTAL\n",
//             then "SIZE MODULE" for each of its records.
// Modules come in link order throughout; names sort by their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "link.h"
#include "options.h"

namespace velnm {

/// Prints the report of --unresolved: every name that a module references
/// and none defines, once, in the order of its first reference; with
/// `per_file`, "FILE:NAME" for each input (or member) that references it.
/// The modules were collected without their definitions; the names' marks
/// are the report's to use. Prints with up to `threads` threads (fewer
/// than 2: none).
void print_unresolved(link_inputs& in, bool per_file, int threads);

/// Prints the report `kind` (check, xref or areas) of the modules of `in`
/// linked in `order` (its names' marks and flags serve the grouping, its
/// arena the sort; --check and --xref give back its definitions, references,
/// areas and its names' indexes once they are grouped); gives the exit
/// status: 1 when --check found a problem, else 0. --check and --xref
/// group and print with up to `threads` threads (fewer than 2: none).
int print_link_report(report_kind kind, link_inputs& in, const std::vector<std::uint32_t>& order, int threads);

}  // namespace velnm
