// The in-order writer of the parallel listing: it writes each job's output
// as it comes in order, fills the holes from the state the jobs before it
// left, and lists by itself, as one thread would, whatever a worker did not:
// an input that the job does not begin exactly where the listing so far
// ended (the file changed), a piece that could not be read whole, the rest
// of a piece whose output filled up, a terminal.
#pragma once

#include <string>

#include "archive.h"
#include "parallel/engine.h"

namespace velnm::parallel {

/// Where the listing so far has got to, and what it carries for the file
/// name prefix. Only the calling thread touches it.
struct writer_state {
    lister_state* state;
    int input = 0;          // the input the listing is in, or the next one
    bool in_input = false;  // part of it is listed, up to `offset`
    long long offset = 0;
    std::string name;       // of the input being listed
    bool has_heading = false;  // a heading record of that input came before
    // In a large archive: where the header after the listing so far begins
    // (the member the listing is in, or the next), and the writer's own
    // walk, for the stretches it walks and lists itself.
    const archive_info* archive = nullptr;
    long long archive_pos = 0;
    bool table_changed = false;  // its own walk read a name table the spans did not have
    const archive_info* walking = nullptr;  // the archive `walk` is made for
    archive_walk walk{};
    descriptor_bytes walk_bytes;  // what it reads: a header at a time, as it seldom walks far
    unsigned long archives = 0;  // read without the line reader: by workers, or walked
};

/// Writes job `j`, after every job before it.
void write_job(const engine& e, writer_state& w, job& j);
/// Lists the inputs from `w.input` on by this thread alone, as one thread
/// would.
void list_rest_by_writer(const engine& e, writer_state& w);

}  // namespace velnm::parallel
