#include "parallel/pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "sys/condition.h"
#include "sys/platform.h"

namespace velnm::parallel {

namespace {

// The pool is made once and never destroyed: its threads wait for work
// until the process ends, which may happen on any thread's error path.
struct pool {
    std::mutex lock;
    // Each waiting thread has a condition of its own, told only of the
    // changes it waits for: a wake-up costs the thread that wakes another
    // a call to the system.
    sys::condition work_ready;   // workers: a job was handed over
    sys::condition for_writer;   // the calling thread: the job it writes next was worked on, or filling ended
    sys::condition for_reader;   // the reader: a slot came free, or a run began
    // Counts the changes above, for a thread that looks for them before it
    // sleeps; written under the lock, read without it.
    std::atomic<unsigned long> changes{0};
    std::atomic<int> looks{0};  // how often a thread looks for a change before it sleeps, in this run
    const job_hooks* hooks = nullptr;
    int slots = 0;
    long queue[POOL_MAX];  // jobs handed over and not yet taken, in order
    unsigned long queued = 0;
    unsigned long taken = 0;
    unsigned long looking = 0;  // workers that look for a job before they sleep
    long worked[POOL_MAX];  // per slot, the last job worked on
    long filled = 0;        // jobs filled so far
    long finished = 0;      // jobs finished so far
    bool reading = false;   // the reader fills the jobs of a run
    bool filling = false;   // a thread is in `fill`: the reader, or the calling thread
    bool all_filled = false;
    int threads = 0;
    bool has_reader = false;
};

// Made by the calling thread, before it starts any other.
pool* kept_pool = nullptr;

pool& the_pool() {
    if (kept_pool == nullptr) kept_pool = new pool;
    return *kept_pool;
}

// How often a thread looks for a change before it sleeps. On a virtual
// machine a thread that sleeps may take a millisecond to run again once
// woken, and every job behind it waits as long: a thread that is waited for
// mostly finds its change while it looks, some tens of microseconds.
constexpr int LOOKS_BEFORE_SLEEP = 2000;
// When the workers alone fill every processor, a thread that looks keeps
// one from a thread with work: it looks only briefly.
constexpr int LOOKS_WHEN_CROWDED = 100;

inline void pause_a_little() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits on `cv` until `ready`, `hold` held: looks first, without the lock,
// for a change that may make it ready. While it looks, `looking` (when
// given) counts it.
template <class Ready>
void wait_until(pool& p, std::unique_lock<std::mutex>& hold, sys::condition& cv, Ready ready,
                unsigned long* looking = nullptr) {
    if (ready()) return;
    unsigned long seen = p.changes.load(std::memory_order_relaxed);
    unsigned long none = 0;
    unsigned long& counted = looking != nullptr ? *looking : none;
    ++counted;
    hold.unlock();
    const int looks = p.looks.load(std::memory_order_relaxed);
    for (int i = 0; i < looks; ++i) {
        unsigned long now = p.changes.load(std::memory_order_relaxed);
        if (now != seen) {
            hold.lock();
            if (ready()) {
                --counted;
                return;
            }
            hold.unlock();
            seen = now;
        }
        pause_a_little();
    }
    hold.lock();
    --counted;
    cv.wait(hold, ready);
}

// Counts a change for the threads that look for one before they sleep (the
// sleeping ones are woken by their condition variable); the lock is held.
void announce(pool& p) { p.changes.fetch_add(1, std::memory_order_relaxed); }

// A job a thread has taken: its number, the run's hooks and its slot.
struct claimed {
    long job;
    const job_hooks* hooks;
    int slot;
};

// Waits on `cv` until `ready`, then takes the job that `next` gives, both
// under the lock.
template <class Ready, class Next>
claimed claim(pool& p, sys::condition& cv, Ready ready, Next next, unsigned long* looking = nullptr) {
    std::unique_lock<std::mutex> hold(p.lock);
    wait_until(p, hold, cv, ready, looking);
    long job = next();
    return {job, p.hooks, static_cast<int>(job % p.slots)};
}

void worker(void* arg) {
    auto* p = static_cast<pool*>(arg);
    for (;;) {
        auto [job, hooks, slot] = claim(
            *p, p->work_ready, [p] { return p->taken < p->queued; }, [p] { return p->queue[p->taken++ % POOL_MAX]; },
            &p->looking);
        hooks->work(hooks->ctx, slot);
        bool written_next;  // the job the calling thread waits for
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->worked[slot] = job;
            written_next = job == p->finished;
            announce(*p);
        }
        if (written_next) p->for_writer.notify_one();
    }
}

// Hands job `job` to the workers; the lock is held.
void hand_over(pool& p, long job) {
    p.queue[p.queued++ % POOL_MAX] = job;
    p.filled = job + 1;
    announce(p);
    // A worker that looks takes a job without being woken: one is woken
    // only when the jobs not taken outnumber those that look, each of which
    // takes one, under this lock, before it would sleep.
    if (p.queued - p.taken > p.looking) p.work_ready.notify_one();
}

bool may_fill(const pool& p) { return p.reading && !p.filling && p.filled - p.finished < p.slots; }

// After `fill` gave job `job` (or none); the lock is held.
void filled_one(pool& p, long job, bool more) {
    if (more) {
        hand_over(p, job);
    } else {
        p.all_filled = true;
        p.reading = false;
    }
    p.filling = false;
    announce(p);
}

// Fills the jobs of each run as slots come free, until fill gives none.
void reader(void* arg) {
    auto* p = static_cast<pool*>(arg);
    for (;;) {
        auto [job, hooks, slot] = claim(*p, p->for_reader, [p] { return may_fill(*p); },
                                        [p] {
                                            p->filling = true;
                                            return p->filled;
                                        });
        bool more = hooks->fill(hooks->ctx, slot);
        {
            std::lock_guard<std::mutex> hold(p->lock);
            filled_one(*p, job, more);
        }
        if (!more) p->for_writer.notify_one();  // the calling thread may wait for the end of the filling
    }
}

// The calling thread fills the slots that are free while the next fills
// are quick ones, so that a job is handed over as soon as its slot is free,
// without waking the reader; the lock is held.
void fill_quick_ones(pool& p, std::unique_lock<std::mutex>& hold) {
    const job_hooks& hooks = *p.hooks;
    while (may_fill(p) && hooks.quick_fill(hooks.ctx)) {
        p.filling = true;
        long job = p.filled;
        hold.unlock();
        bool more = hooks.fill(hooks.ctx, static_cast<int>(job % p.slots));
        hold.lock();
        filled_one(p, job, more);
    }
}

// The reader and up to `threads` workers, made once and kept; false when
// the system gives neither the reader nor a single worker.
// As many as the system gives: none at all lists in this thread.
bool start_threads(pool& p, int threads) {
    if (!p.has_reader) p.has_reader = sys::start_thread(reader, &p);
    while (p.has_reader && p.threads < threads && sys::start_thread(worker, &p)) ++p.threads;
    return p.has_reader && p.threads > 0;
}

}  // namespace

void run_in_order(const job_hooks& hooks, int threads, int slots, int defer) {
    if (slots > POOL_MAX) slots = POOL_MAX;
    if (threads > POOL_MAX) threads = POOL_MAX;
    if (defer > slots) defer = slots;
    // The first jobs are filled here, and worked on here when the input
    // ends within them.
    int held = 0;
    bool more = true;
    bool may_wait = true;
    while (may_wait && held < defer && (more = hooks.fill(hooks.ctx, held))) may_wait = hooks.may_wait(hooks.ctx, held++);
    pool& p = the_pool();
    if (more && threads >= 1) slots = std::min(hooks.grow(hooks.ctx), POOL_MAX);
    const int workers = std::max(p.threads, threads);
    p.looks.store(workers >= sys::available_processors() ? LOOKS_WHEN_CROWDED : LOOKS_BEFORE_SLEEP,
                  std::memory_order_relaxed);
    if (!more || threads < 1 || !start_threads(p, threads)) {
        for (int i = 0; i < held; ++i) {
            hooks.work(hooks.ctx, i);
            hooks.finish(hooks.ctx, i);
        }
        if (more)  // no threads at all: the rest one at a time as well
            while (hooks.fill(hooks.ctx, 0)) {
                hooks.work(hooks.ctx, 0);
                hooks.finish(hooks.ctx, 0);
            }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.hooks = &hooks;
        p.slots = slots;
        p.finished = 0;
        p.all_filled = false;
        p.filling = false;
        for (int i = 0; i < slots; ++i) p.worked[i] = -1;
        for (int i = 0; i < held; ++i) hand_over(p, i);
        p.filled = held;
        p.reading = true;
    }
    p.for_reader.notify_one();
    for (long job = 0;; ++job) {
        int slot = static_cast<int>(job % slots);
        {
            std::unique_lock<std::mutex> hold(p.lock);
            wait_until(p, hold, p.for_writer, [&] { return p.worked[slot] == job || (p.all_filled && job == p.filled); });
            if (p.worked[slot] != job) break;  // every job is finished
        }
        hooks.finish(hooks.ctx, slot);
        bool reader_may_fill;  // else the reader would only sleep again
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.finished = job + 1;
            announce(p);
            fill_quick_ones(p, hold);
            reader_may_fill = may_fill(p);
        }
        if (reader_may_fill) p.for_reader.notify_one();
    }
}

void run_parts(int parts, int threads, void (*work)(void* ctx, int part), void* ctx) {
    struct parts_run {
        void (*work)(void* ctx, int part);
        void* ctx;
        int parts;
        int slots;
        int next = 0;
        int part[POOL_MAX] = {};
    } run{work, ctx, parts, std::max(1, std::min(parts, POOL_MAX))};
    job_hooks hooks{
        &run,
        [](void* c, int slot) {
            auto& r = *static_cast<parts_run*>(c);
            if (r.next == r.parts) return false;
            r.part[slot] = r.next++;
            return true;
        },
        [](void*) { return true; },
        [](void*, int) { return true; },
        [](void* c, int slot) {
            auto& r = *static_cast<parts_run*>(c);
            r.work(r.ctx, r.part[slot]);
        },
        [](void*, int) {},
        [](void* c) { return static_cast<parts_run*>(c)->slots; }};
    run_in_order(hooks, parts > 1 ? threads : 0, run.slots, 0);
}

}  // namespace velnm::parallel
