// A fixed pool of worker threads and a fixed ring of job slots, run in
// order: a reader thread fills the slots one after another, the workers
// work on them in any order, and the calling thread finishes them strictly
// in the order they were filled, while the next ones are read and worked
// on. At most `slots` jobs are in flight, so the memory they hold is
// bounded whatever the length of the input. Few jobs start no thread at
// all: the first `defer` are filled by the calling thread, and when the
// input ends within them it does their work itself.
//
// Who touches what: `fill` runs on the reader thread (or the calling thread:
// for the deferred jobs, and for quick fills as slots come free), on one
// thread at a time (`filling`, under the lock), and writes its slot; the
// pool's lock, taken when the job is handed over, publishes the slot and
// the filler's own state to the worker that takes it and to the next fill;
// the lock taken when the worker is done publishes the worker's writes to
// the calling thread, which runs `finish`; the lock taken when `finish` is
// done gives the slot back to `fill`. No two of them touch one slot at once.
#pragma once

#include <type_traits>

namespace velnm::parallel {

/// At most this many job slots, and worker threads.
constexpr int POOL_MAX = 64;

/// What a run of jobs does with slot `i` (0 <= i < slots).
struct job_hooks {
    void* ctx;
    bool (*fill)(void* ctx, int slot);    // the next job, or false when there is none
    // Whether the next fill takes no read of the system and no look at a
    // file: then the calling thread does it itself as a slot comes free.
    bool (*quick_fill)(void* ctx);
    // Whether the job just filled may wait for later ones before any work
    // starts: false for a job whose input may be slow to come (a pipe).
    bool (*may_wait)(void* ctx, int slot);
    void (*work)(void* ctx, int slot);    // on a worker thread
    void (*finish)(void* ctx, int slot);  // on the calling thread, in order
    // Makes the slots of a run that starts threads, before they start: the
    // count there is then (no fewer than before).
    int (*grow)(void* ctx);
};

/// Runs every job that `fill` gives with up to `threads` worker threads and
/// a reader thread (started on first need, then kept for later runs; when
/// the system gives none, the calling thread does it all) and `slots` slots,
/// as many as `grow` makes once threads are wanted; the first `defer` jobs
/// are filled before any thread starts, as long as each may wait.
/// `fill` runs on one thread at a time, never at once with `finish`'s
/// reading of the same slot.
void run_in_order(const job_hooks& hooks, int threads, int slots, int defer);

/// Runs work(ctx, part) once for each part 0 .. parts - 1, in any order, on
/// up to `threads` worker threads (on this one for fewer than two parts or
/// threads), and returns when every part is done.
void run_parts(int parts, int threads, void (*work)(void* ctx, int part), void* ctx);
/// The same for a callable: work(part) for each part.
template <class Work>
void run_parts(int parts, int threads, Work&& work) {
    run_parts(parts, threads, [](void* w, int part) { (*static_cast<std::remove_reference_t<Work>*>(w))(part); }, &work);
}

}  // namespace velnm::parallel
