#include "parallel/parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "parallel/engine.h"
#include "parallel/plan.h"
#include "parallel/pool.h"
#include "parallel/worker.h"
#include "parallel/writer.h"
#include "sys/platform.h"
#include "sys/textfile.h"

namespace velnm {

namespace parallel {

namespace {

using sys::PAGE;
// A job of a large file takes whole shares, at least this many bytes of
// them: small shares cost their own size, not a job's hand-over each.
constexpr long long JOB_BYTES_MIN = 256 * 1024;
// The buffers of a run stay within this, whatever the threads and the
// chunk size: a chunk size that does not fit is made smaller.
constexpr std::size_t BUFFER_BUDGET = 64u << 20;
// Jobs filled before any thread starts: a run that ends within them is
// listed by the calling thread alone.
constexpr int JOBS_BEFORE_THREADS = 3;
constexpr int SLOTS_MIN = 3;
// Descriptors kept free for the writer, the filler and standard streams.
constexpr long long SPARE_FILES = 16;

// A buffer whose first byte starts a page.
struct page_buffer {
    void* raw = nullptr;
    char* at = nullptr;
};

page_buffer take_pages(std::size_t n) {
    page_buffer b;
    b.raw = std::malloc(n + PAGE);
    if (b.raw != nullptr) {
        auto a = reinterpret_cast<std::uintptr_t>(b.raw);
        b.at = reinterpret_cast<char*>((a + PAGE - 1) / PAGE * PAGE);
    }
    return b;
}

struct sizes {
    long long share;
    long long span;
    std::size_t text_room;
    std::size_t out_full;
    std::size_t slot_bytes() const { return text_room + PAGE + out_full + OUT_SLACK + PAGE; }
};

sizes sizes_for(long long share) {
    sizes s;
    s.share = share;
    s.span = share >= JOB_BYTES_MIN ? share : (JOB_BYTES_MIN / share) * share;
    auto span = static_cast<std::size_t>(s.span);
    s.text_room = span + PAGE + SHARE_REACH_MAX + PIECES_MAX * 128 + NINPUT;
    s.out_full = span + span / 2;
    return s;
}

std::size_t budget() {
    std::size_t b = BUFFER_BUDGET;
    long long limit = sys::address_space_limit();
    // Under a limit of address space, the buffers take a quarter of it at most.
    if (limit > 0 && static_cast<unsigned long long>(limit / 4) < b) b = static_cast<std::size_t>(limit / 4);
    return b;
}

// The chunk size as given when it fits the budget with the fewest slots,
// else the largest that does.
sizes fitting_sizes(long long share, std::size_t bytes) {
    sizes s = sizes_for(share);
    while (s.share > 1 && SLOTS_MIN * s.slot_bytes() > bytes) s = sizes_for(s.share / 2);
    return s;
}

// The threads whose stacks fit in what the buffers leave of `bytes`, under
// a limit of address space; the calling thread lists alone when none does.
[[gnu::cold]] int threads_within_memory(int threads, std::size_t bytes, std::size_t buffers) {
    if (sys::address_space_limit() < 0) return threads;
    // A stack and the guard page below it, for each worker and the reader.
    std::size_t per_thread = sys::THREAD_STACK_SIZE + PAGE;
    std::size_t left = bytes > buffers ? bytes - buffers : 0;
    auto fit = static_cast<long long>(left / per_thread) - 1;
    return fit < threads ? static_cast<int>(std::max(fit, 0LL)) : threads;
}

int threads_within_limits(int threads) {
    long long files = sys::open_files_limit();
    // Each worker may hold a file open, and each job in flight a large one.
    if (files > 0 && threads > (files - SPARE_FILES) / 2) threads = static_cast<int>((files - SPARE_FILES) / 2);
    return threads > POOL_MAX ? POOL_MAX : threads;
}

struct run_context {
    engine e;
    planner plan;
    writer_state write;
    sizes sized;  // of the slots' buffers
    int slots;    // the slots the run would have, memory given
};

// The hooks run while other threads use the run's state: memory running
// out in one ends the program with the message, on whatever thread, as
// one thread's listing does.
bool fill(void* ctx, int slot) {
    auto* c = static_cast<run_context*>(ctx);
    return fill_job(c->e, c->plan, *c->e.jobs[slot]);
}
bool quick_fill(void* ctx) { return next_fill_is_quick(static_cast<run_context*>(ctx)->plan); }
bool may_wait(void* ctx, int slot) { return job_may_wait(*static_cast<run_context*>(ctx)->e.jobs[slot]); }
void work(void* ctx, int slot) {
    auto* c = static_cast<run_context*>(ctx);
    work_on(c->e, *c->e.jobs[slot]);
}
int grow(void* ctx);

void finish(void* ctx, int slot) {
    auto* c = static_cast<run_context*>(ctx);
    write_job(c->e, c->write, *c->e.jobs[slot]);
}

// The ring's slots, each a job and its buffers, made as a run first needs
// them: before the first jobs are filled, those the calling thread fills
// first; the rest when threads start. A job holds its pieces and its
// buffers take a couple of megabytes, so a run that ends within its first
// jobs makes no more than those. The jobs are kept for later runs, the
// buffers (whose sizes a run chooses) given back; nothing is given back
// while a run's threads may still use it, since an error ends the program
// on the writer's thread.
struct ring {
    job* jobs[POOL_MAX] = {};
    page_buffer text[POOL_MAX];
    page_buffer out[POOL_MAX];
    page_buffer carry;
    int made = 0;

    void give_back() {
        for (int i = 0; i < made; ++i) {
            std::free(text[i].raw);
            std::free(out[i].raw);
        }
        std::free(carry.raw);
        made = 0;
        carry = {};
    }
    // Makes slots, as memory gives, until there are `slots`.
    void make(const sizes& s, int slots) {
        if (carry.raw == nullptr) carry = take_pages(static_cast<std::size_t>(s.share) + STREAM_SLACK);
        if (carry.raw == nullptr) return;
        for (; made < slots; ++made) {
            if (jobs[made] == nullptr) jobs[made] = new (std::nothrow) job;
            if (jobs[made] == nullptr) break;
            text[made] = take_pages(s.text_room + TEXT_SLACK);
            out[made] = take_pages(s.out_full + OUT_SLACK);
            if (text[made].raw == nullptr || out[made].raw == nullptr) {
                std::free(text[made].raw);
                std::free(out[made].raw);
                break;
            }
            jobs[made]->text_buf = text[made].at;
            jobs[made]->out = out[made].at;
        }
    }
};

// Made by the calling thread, before any worker starts, and kept to the end.
ring* kept_ring = nullptr;

ring& the_ring() {
    if (kept_ring == nullptr) kept_ring = new ring;
    return *kept_ring;
}

// The rest of the run's slots, made before its threads start.
int grow(void* ctx) {
    auto* c = static_cast<run_context*>(ctx);
    ring& buffers = the_ring();
    buffers.make(c->sized, c->slots);
    c->e.slots = buffers.made;
    return buffers.made;
}

}  // namespace

}  // namespace parallel

unsigned long list_in_parallel(const parallel_run& run) {
    using namespace parallel;
    std::size_t bytes = budget();
    sizes s = fitting_sizes(static_cast<long long>(run.chunk_size), bytes);
    int threads = threads_within_limits(run.threads);
    auto slots = static_cast<int>(bytes / s.slot_bytes());
    if (slots > threads + 2) slots = threads + 2;
    if (slots > POOL_MAX) slots = POOL_MAX;
    if (slots < SLOTS_MIN) slots = SLOTS_MIN;

    ring& buffers = the_ring();
    buffers.give_back();  // those of an earlier run, whose jobs are all written
    buffers.make(s, JOBS_BEFORE_THREADS);
    // The slots made when threads start count already: the threads' stacks
    // must fit beside all of them.
    threads = threads_within_memory(threads, bytes, static_cast<std::size_t>(slots) * s.slot_bytes());

    run_context c;
    c.e = engine{&run, s.share, s.span, s.text_room, s.out_full, std::min<long long>(2 * s.share, s.span),
                 buffers.carry.at, buffers.jobs, buffers.made};
    start_plan(c.plan, run.inputs);
    c.write.state = run.state;
    c.sized = s;
    c.slots = slots;
    // Without buffers, or without threads to spare, this thread lists it all.
    if (buffers.made == 0 || threads < 1) {
        buffers.give_back();
        list_rest_by_writer(c.e, c.write);
        return 0;
    }
    job_hooks hooks{&c, fill, quick_fill, may_wait, work, finish, grow};
    run_in_order(hooks, threads, buffers.made, JOBS_BEFORE_THREADS);
    // Every job is written: what follows a run that collects (a report) has
    // their memory. A listing leaves them to the next run, or to the end of
    // the process, which frees them in one go once its threads are gone:
    // each block unmapped here, with the threads still there, is flushed
    // from every processor they ran on, which took a tenth or more of a
    // large file's listing.
    if (run.collect != nullptr) buffers.give_back();
    return c.write.archives;
}

}  // namespace velnm
