// A worker's listing of one job: each piece's text read (unless the filler
// read it, as it reads a pipe), cut where a share ends, and listed from an unknown state into
// the job's output, with a record for what the writer must fill in.
#pragma once

#include "parallel/engine.h"

namespace velnm::parallel {

/// Lists job `j` into its output and result.
void work_on(const engine& e, job& j);

}  // namespace velnm::parallel
