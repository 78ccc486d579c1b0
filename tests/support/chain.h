// The program keeps the records of its command line, its chain of input
// files, until it ends and never gives them back; a test or fuzz target
// that runs its main many times in one process gives them back between runs.
#pragma once

namespace velnm::testing {

/// Frees every record of the chain of input files and empties it.
void free_chain();

}  // namespace velnm::testing
