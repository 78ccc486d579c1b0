#include "parallel/plan.h"

#include <cstring>

#include "sys/platform.h"
#include "sys/textfile.h"

namespace velnm::parallel {

namespace {

constexpr long long PIPE = -1;

void add_piece(job& j, piece_kind kind, int input, const char* name, long long begin, long long end, bool last,
               int fd = -1) {
    j.pieces[j.count++] = piece{kind, input, name, fd, begin, end, last};
}

// The next run of shares of the file being cut.
void add_run(const engine& e, planner& pl, job& j) {
    long long begin = pl.shared_next, end = begin + e.job_span;
    bool last = end >= pl.shared_size;
    add_piece(j, piece_kind::file_range, pl.shared_index, pl.shared, begin, last ? pl.shared_size : end, last,
              pl.shared_fd);
    pl.shared_next = end;
    if (last) pl.shared = nullptr;
}

// The next piece of the pipe being read.
void add_stream_piece(planner& pl, job& j) {
    long long offset = pl.stream.offset;
    j.stream_len = next_stream_piece(pl.stream, j.text_buf);
    j.stream_failed = pl.stream.failed && pl.stream.carried == 0;
    bool last = pl.stream.ended && pl.stream.carried == 0;
    add_piece(j, piece_kind::stream_text, pl.streamed_index, pl.streamed, offset, 0, last);
    if (last) {
        sys::raw_close(pl.stream.fd);
        pl.streamed = nullptr;
    }
}

long long size_of_next(planner& pl) {
    if (!pl.next_sized) {
        pl.next_size = sys::input_size(pl.next->name);
        pl.next_sized = true;
    }
    return pl.next_size;
}

void take_next(planner& pl) {
    pl.next = pl.next->next;
    ++pl.next_index;
    pl.next_sized = false;
}

// Opens the large file `name` to cut it into runs of shares: every run is
// read from this one opening of it, as one thread reads the file it opened.
// False when it cannot be opened or is no longer a regular file, which the
// writer then finds and reports itself.
bool start_shares(planner& pl, const char* name, int index) {
    long long size;
    int fd = sys::open_input(name, &size);
    if (fd >= 0 && size < 0) {
        sys::raw_close(fd);
        fd = -1;
    }
    if (fd < 0) return false;
    pl.shared = name;
    pl.shared_index = index;
    pl.shared_size = size;
    pl.shared_next = 0;
    pl.shared_fd = fd;
    return true;
}

// Starts reading the pipe `name`; false when it cannot be opened, which
// the writer then finds and reports itself.
bool start_stream(const engine& e, planner& pl, const char* name, int index, char* carry) {
    long long size;
    int fd = sys::open_input(name, &size);
    if (fd < 0) return false;
    sys::enlarge_input_pipe(fd);
    pl.streamed = name;
    pl.streamed_index = index;
    pl.stream = stream_reader{fd, static_cast<std::size_t>(e.share_size), carry, 0, 0, false, false};
    return true;
}

}  // namespace

bool fill_job(const engine& e, planner& pl, job& j) {
    j.count = 0;
    j.stream_len = 0;
    j.stream_failed = false;
    if (pl.shared != nullptr) {
        add_run(e, pl, j);
        return true;
    }
    if (pl.streamed != nullptr) {
        add_stream_piece(pl, j);
        return true;
    }
    long long grouped = 0;
    while (pl.next != nullptr && j.count < PIECES_MAX) {
        const char* name = pl.next->name;
        int index = pl.next_index;
        long long size = size_of_next(pl);
        bool small = size >= 0 && size <= e.whole_file_max && std::strlen(name) <= WORKER_NAME_MAX;
        if (small) {
            if (j.count > 0 && grouped + size > e.job_span) break;
            add_piece(j, piece_kind::whole_file, index, name, 0, size, true);
            grouped += size;
            take_next(pl);
            continue;
        }
        if (j.count > 0) break;  // alone in a job of its own
        take_next(pl);
        if (size >= 0 && std::strlen(name) <= WORKER_NAME_MAX && start_shares(pl, name, index)) {
            add_run(e, pl, j);
        } else if (size == PIPE && std::strlen(name) <= WORKER_NAME_MAX && start_stream(e, pl, name, index, e.stream_carry)) {
            add_stream_piece(pl, j);
        } else {
            add_piece(j, piece_kind::by_writer, index, name, 0, 0, true);
        }
        return true;
    }
    return j.count > 0;
}

bool job_may_wait(const job& j) {
    return j.count > 0 && j.pieces[0].kind != piece_kind::stream_text && j.pieces[0].kind != piece_kind::by_writer;
}

}  // namespace velnm::parallel
