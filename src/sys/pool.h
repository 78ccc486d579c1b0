// A fixed pool of worker threads and a fixed ring of job slots, run in
// order: a reader thread fills the slots one after another, the workers
// work on them in any order, and the calling thread finishes them strictly
// in the order they were filled, while the next ones are read and worked
// on. At most `slots` jobs are in flight, so the memory they hold is
// bounded whatever the length of the input. Few jobs start no thread at
// all: the first `defer` are filled by the calling thread, and when the
// input ends within them it does their work itself.
#pragma once

namespace velnm::sys {

/// At most this many job slots, and worker threads.
constexpr int POOL_MAX = 64;

/// What a run of jobs does with slot `i` (0 <= i < slots).
struct job_hooks {
    void* ctx;
    bool (*fill)(void* ctx, int slot);    // the next job, or false when there is none
    void (*work)(void* ctx, int slot);    // on a worker thread
    void (*finish)(void* ctx, int slot);  // on the calling thread, in order
};

/// Runs every job that `fill` gives with up to `threads` worker threads and
/// a reader thread (started on first need, then kept for later runs; when
/// the system gives none, the calling thread does it all) and `slots` slots.
/// `fill` runs on one thread at a time, never at once with `finish`'s
/// reading of the same slot.
void run_in_order(const job_hooks& hooks, int threads, int slots, int defer);

}  // namespace velnm::sys
