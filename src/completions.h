// The shells' completions of velnm's command line, written from the option
// table, so that they offer exactly the options the parser takes: every
// spelling, the values of an option that has a list of them, file names,
// and "@" response files.
#pragma once

#include <string>
#include <string_view>

namespace velnm {

/// The shells a script is written for.
constexpr std::string_view COMPLETION_SHELLS[] = {"bash", "zsh", "fish"};

/// The completion script for `shell`, one of COMPLETION_SHELLS; empty for
/// any other name.
std::string completion_script(std::string_view shell);

}  // namespace velnm
