// A plain model of the reports before the link (--check, --xref, --areas)
// and of --unresolved,
// for tests only: the modules taken from the reference's reading of the
// inputs, the link done pass by pass exactly as the rules tell it, with
// sets and maps and no indexes, and each report printed from that.
#pragma once

#include <string>
#include <vector>

#include "support/reference.h"

namespace velnm::reference {

/// What `velnm REPORT` writes for the inputs with these names and
/// contents; REPORT is "--check", "--xref" or "--areas".
run_output link_report(const std::string& report, const std::vector<std::string>& names,
                       const std::vector<std::string>& files, const file_opener& open);

/// What `velnm --unresolved` writes for these inputs, with -A when
/// `per_file`: the names referenced and defined nowhere, in the order of
/// their first reference, or "FILE:NAME" for each input or member that
/// references one.
run_output unresolved_report(const std::vector<std::string>& names, const std::vector<std::string>& files,
                             const file_opener& open, bool per_file);

}  // namespace velnm::reference
