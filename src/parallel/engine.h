// What the parts of the parallel listing share for one run: the run's
// choices, the sizes its buffers were made for, and the ring of jobs.
// Everything here is set by the calling thread before the pool starts and
// only read while it runs.
#pragma once

#include <cstddef>

#include "parallel/job.h"
#include "parallel/parallel.h"
#include "sys/linescan.h"

namespace velnm::parallel {

/// The longest input name that the workers print in front of lines; an
/// input with a longer name is listed by the writer alone, so that every
/// line a worker writes past the point where its output counts as full
/// still fits in the room kept behind it.
constexpr std::size_t WORKER_NAME_MAX = 4096;
/// Whether the workers may list an input whose name has `length` bytes.
inline bool workers_may_name(std::size_t length) { return length <= WORKER_NAME_MAX; }
/// The room kept behind the point where a worker's output counts as full:
/// the longest line or record one record line makes.
constexpr std::size_t OUT_SLACK = WORKER_NAME_MAX + 4 * NINPUT + 2 * NCPS + 64;
/// Bytes that may be read past the end of each job's text buffer: the walk
/// over a text's lines reads up to a stride of masks past the text.
constexpr std::size_t TEXT_SLACK = sys::SCAN_STRIDE;
/// Bytes read past a run of shares at first, to find the line feed that ends
/// its last line; more is read when that is not enough, up to SHARE_REACH_MAX.
constexpr std::size_t SHARE_REACH = 1024;
constexpr std::size_t SHARE_REACH_MAX = 64 * 1024;

struct engine {
    const parallel_run* run;
    long long share_size;     // the chunk size
    long long job_bytes;      // bytes of a large file that one job takes: whole shares
    std::size_t text_room;    // bytes of each job's text buffer, from text_buf
    std::size_t out_full;     // output bytes at which a worker stops
    long long whole_file_max;  // a file of at most this many bytes is read whole
    char* stream_carry;        // share_size + STREAM_SLACK bytes for the pipe being read
    job* const* jobs;  // per slot; slots made as the run needs them (see parallel.cpp)
    int slots;
};

}  // namespace velnm::parallel
