// A plain model of the reports before the link (--check, --xref, --areas),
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

}  // namespace velnm::reference
