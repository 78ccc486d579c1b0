// The parallel listing: every input of a run cut into jobs (small files
// together, large files in shares, pipes as they come), listed by a pool of
// threads from an unknown state with holes, and written strictly in order
// by the calling thread, each job's holes filled from the state the jobs
// before it left. The output is the single thread's, byte for byte.
#pragma once

#include <cstddef>

#include "listing.h"
#include "velnm.h"

namespace velnm {

class module_collector;

/// What a run of the parallel listing needs.
struct parallel_run {
    lfile* inputs;          // the chain of inputs, in order
    lister_state* state;    // carried on from the lines before, and left for after
    listing_choice how;     // format, filter, file-name prefix
    bool plain;             // the listing without options: its own fast loop
    int threads;            // worker threads, at least 2
    std::size_t chunk_size; // bytes of a share, at least 1
    /// Where a run that collects (`how` the default listing's) hands each
    /// record, instead of printing; null for a listing.
    module_collector* collect = nullptr;
};

/// Lists every input of `run` as one thread would; ends the program with
/// the one thread's message where one would meet an error. Gives the
/// archives it read without the line reader, which counts its own.
unsigned long list_in_parallel(const parallel_run& run);

}  // namespace velnm
