// The filler of the parallel listing: it takes the inputs in order and
// makes each job: small files together, a large file in runs of shares, a
// pipe piece by piece as its bytes come, and anything else for the writer.
// It looks at each file by its name only; the workers open them.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "archive.h"
#include "parallel/engine.h"
#include "parallel/stream.h"

namespace velnm::parallel {

/// Where the filler's walk over a large archive stands: between members,
/// with a member read and not yet placed in a job, cutting that member, a
/// large one, into runs of shares, or ended, its last piece placed.
enum class walk_stage : unsigned char { between, member_read, cutting, ended };

/// A large file being cut into runs of shares: every run is read through
/// the one descriptor it was opened with, as one thread reads the file it
/// opened.
struct file_cut {
    const char* name;
    int index;
    long long size;
    sys::shared_file file;
    long long next = 0;  // the first byte of its next run
};

/// A large archive whose headers are being walked: its members become
/// pieces read at their offsets through the descriptor it was opened as.
struct archive_walked {
    const char* name = nullptr;
    int index = 0;
    archive_info* info = nullptr;  // what its pieces share
    descriptor_bytes bytes;  // what the walk reads, up to the size it had when opened
    archive_walk walk{};
    archive_member member;
    walk_stage stage = walk_stage::between;
    long long run_next = 0;  // cutting: the first byte of the member's next run
    long long len = 0;       // bytes of the member's text in the archive
    // The walk's name table moved to `info` at the first span: a table the
    // walk reads after that leaves the rest to the writer.
    bool shared = false;
    // Once a header has been found by looking for one, the walk goes on
    // from there, and each piece's place is confirmed by the writer.
    bool found = false;
    long long expected = ARCHIVE_SIGNATURE_SIZE;  // where the walk will look for the next header
};

/// A pipe being read, piece by piece as its bytes come.
struct pipe_read {
    const char* name;
    int index;
    stream_reader stream;
};

/// The filler's place among the inputs. Only the thread that fills (the
/// pool's reader, or the calling thread before the pool starts) touches it.
struct planner {
    lfile* next = nullptr;   // the next input not yet taken
    // Two or more inputs name open descriptors, which may be one: each of
    // them is read by the writer, in order, as one thread reads them.
    bool descriptors_to_writer = false;
    int next_index = 0;
    long long next_size = 0;  // its size or kind, once looked at
    bool next_sized = false;
    // The input being taken in several jobs, if any.
    std::variant<std::monostate, file_cut, archive_walked, pipe_read> current;
    // Every large archive of the run, for as long as its pieces may be in use.
    std::vector<std::unique_ptr<archive_info>> archives;
};

/// Starts taking the inputs of the chain `inputs`.
void start_plan(planner& pl, lfile* inputs);
/// Fills `j` with the next job; false when every input is taken.
bool fill_job(const engine& e, planner& pl, job& j);
/// Whether the next fill only places a run of the large file being cut,
/// which is open already, or most likely a span of the large archive
/// whose headers are being found (a read of a few kilobytes).
inline bool next_fill_is_quick(const planner& pl) {
    if (const auto* a = std::get_if<archive_walked>(&pl.current)) return a->found && a->stage != walk_stage::cutting;
    return std::holds_alternative<file_cut>(pl.current);
}
/// Whether job `j` may wait for later ones before work starts: not one
/// whose input may be slow to come.
bool job_may_wait(const job& j);

}  // namespace velnm::parallel
