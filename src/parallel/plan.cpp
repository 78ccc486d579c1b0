#include "parallel/plan.h"

#include <algorithm>
#include <cstring>

#include "link.h"
#include "sys/platform.h"
#include "sys/textfile.h"

namespace velnm::parallel {

namespace {

constexpr long long PIPE = -1;

void add_piece(job& j, piece_kind kind, int input, const char* name, long long begin, long long end, bool last,
               sys::shared_file file = {}) {
    j.pieces[j.count++] = piece{kind, input, name, file, nullptr, begin, end, last};
}

// The next run of shares of the file being cut; true for its last.
bool add_run(const engine& e, file_cut& c, job& j) {
    long long begin = c.next, end = begin + e.job_bytes;
    bool last = end >= c.size;
    add_piece(j, piece_kind::file_range, c.index, c.name, begin, last ? c.size : end, last, c.file);
    c.next = end;
    return last;
}

// The next piece of the pipe being read; true for its last.
bool add_stream_piece(pipe_read& p, job& j) {
    long long offset = p.stream.offset;
    j.stream_len = next_stream_piece(p.stream, j.text_buf);
    j.stream_failed = p.stream.failed && p.stream.carried == 0;
    bool last = p.stream.ended && p.stream.carried == 0;
    add_piece(j, piece_kind::stream_text, p.index, p.name, offset, 0, last);
    if (last) sys::tclose(p.stream.f);
    return last;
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

// A piece of the large archive being walked, from the header at `at`.
piece& add_archive_piece(job& j, piece_kind kind, const archive_walked& a, long long at, long long begin,
                         long long end, bool last) {
    add_piece(j, kind, a.index, a.name, begin, end, last, a.bytes.file);
    piece& pc = j.pieces[j.count - 1];
    pc.in_archive.info = a.info;
    pc.in_archive.header = at;
    pc.in_archive.walked = !a.found;
    return pc;
}

// A span of the archive from the header at `from` to `end` (its last when
// that is the archive's end). Spans and the writer's own walk read `/N`
// names in the table as it stands at the first span; the table moves to
// what the pieces share, so that it is held once, as one thread holds it.
void add_span_piece(archive_walked& a, job& j, long long from, long long end) {
    if (!a.shared) {
        share_names(a.walk, a.info->names);
        a.info->has_names = a.walk.has_names;
        a.shared = true;
    }
    bool last = end >= a.bytes.bound;
    add_archive_piece(j, piece_kind::member_span, a, from, from, last ? a.bytes.bound : end, last);
}

void end_filler_walk(archive_walked& a) {
    a.stage = walk_stage::ended;
    end_walk(a.walk);  // a table it read goes now, before the writer reads it again
}

// Bytes read past the planned end of a span to find the header that
// follows it: a few at first, where members are small, then more, up to
// what a job's text buffer holds past its span.
constexpr std::size_t HEADER_SEARCHES[] = {4 * 1024, 16 * 1024, SHARE_REACH_MAX};

// The first place at or after `from` (and before the archive's end) where
// a header may begin, looked for in `n` bytes read into the window, which
// then serves the walk's read of it; -1 when none is seen.
long long header_after(archive_walked& a, long long from, std::size_t n) {
    std::string_view bytes = read_window(a.bytes, from, n);
    long long at = find_header(bytes.data(), bytes.size(), from);
    return at < 0 ? -1 : from + at;
}

// A span from the pending member's header on, to the header found about a
// job's bytes later, or to the archive's end; false when none is found
// there (a large member, or no header at all), for the walk to place the
// pending member itself.
bool add_found_span(const engine& e, archive_walked& a, job& j) {
    long long from = a.member.header_at;
    long long end = from + e.job_bytes;
    if (end + static_cast<long long>(ARCHIVE_HEADER_SIZE) >= a.bytes.bound) {
        end = a.bytes.bound;
    } else {
        long long found = -1;
        for (std::size_t n : HEADER_SEARCHES)
            if (found < 0) found = header_after(a, end, n);
        if (found < 0) return false;
        end = found;
    }
    add_span_piece(a, j, from, end);
    a.found = true;
    a.stage = walk_stage::between;
    if (end >= a.bytes.bound) {
        end_filler_walk(a);
        return true;
    }
    a.expected = end;
    a.bytes.pos = end;
    seat_walk(a.walk, end);
    return true;
}

// A small member the walk reached: it begins the job's span, or ends it.
void add_walked_member(archive_walked& a, job& j) {
    long long end = std::min(a.member.next, a.bytes.bound);
    if (j.count == 0) {
        add_span_piece(a, j, a.member.header_at, end);
        return;
    }
    j.pieces[0].end = end;
    j.pieces[0].last = end >= a.bytes.bound;
}

// The next run of shares of the large member being cut.
void add_member_run(const engine& e, archive_walked& a, job& j) {
    long long begin = a.run_next, end = begin + e.job_bytes;
    bool last = end >= a.len;
    j.member_name.clear();  // each run's job holds the name its lines show
    append_member_name(j.member_name, a.name, a.member.name);
    piece& pc = add_archive_piece(j, piece_kind::file_range, a, a.member.header_at, begin, last ? a.len : end, last);
    pc.name = j.member_name.c_str();
    pc.in_archive.base = a.member.offset;
    pc.in_archive.size = a.member.size;
    pc.in_archive.next = a.member.next;
    a.run_next = end;
    if (last) a.stage = walk_stage::between;
}

// The walk's next member, left pending; false when the walk ends: at the
// archive's end, at damage or a failed read, or at a name table after the
// first span took its table.
bool walked_on(archive_walked& a) {
    int tables = a.walk.tables_read;
    archive_step step = next_member(a.walk, a.member);
    if (step != archive_step::member || (a.shared && a.walk.tables_read != tables)) return false;
    a.stage = walk_stage::member_read;
    // A member cut short by the end of the archive: the bytes that are there.
    a.len = std::max(0LL, std::min(a.member.size, a.bytes.bound - a.member.offset));
    return true;
}

// The rest of the archive from where the walk ended, as the job's last
// span: the writer walks it on to the end, which tells what ended it.
void add_last_span(archive_walked& a, job& j) {
    if (j.count == 0) {
        add_span_piece(a, j, a.expected, a.bytes.bound);
    } else {
        j.pieces[0].end = a.bytes.bound;
        j.pieces[0].last = true;
    }
    end_filler_walk(a);
}

// The members of the large archive being walked, into the job: one span of
// small ones, found by looking ahead or walked one by one, or a run of
// shares of a large one; the archive's end goes with its last span, after
// which its stage is `ended`.
void add_members(const engine& e, archive_walked& a, job& j) {
    if (a.stage == walk_stage::cutting) {
        add_member_run(e, a, j);
        return;
    }
    for (;;) {
        if (a.stage == walk_stage::between && !walked_on(a)) {
            add_last_span(a, j);
            return;
        }
        bool small = a.len <= e.whole_file_max;
        if (j.count == 0 && small && add_found_span(e, a, j)) return;
        if (j.count > 0 && (!small || j.pieces[0].end - j.pieces[0].begin + a.len > e.job_bytes)) return;
        a.stage = walk_stage::between;
        a.expected = a.member.next;
        member_read(a.walk, 0);
        if (!small) {
            a.stage = walk_stage::cutting;
            a.run_next = 0;
            add_member_run(e, a, j);
            return;
        }
        add_walked_member(a, j);
    }
}

// Whether the large file just opened is an archive; one that holds its
// members is walked by the filler, a thin one is left to the writer.
archive_kind archive_kind_at_start(sys::shared_file file) {
    char head[ARCHIVE_SIGNATURE_SIZE];
    long got = sys::read_shared(file, head, sizeof head, 0);
    return got > 0 ? archive_kind_of(head, static_cast<std::size_t>(got)) : archive_kind::none;
}

void start_archive(planner& pl, const char* name, int index, sys::shared_file file, long long size) {
    pl.archives.push_back(std::make_unique<archive_info>(archive_info{name, file, size, {}, false}));
    auto& a = pl.current.emplace<archive_walked>();
    a.name = name;
    a.index = index;
    a.info = pl.archives.back().get();
    a.bytes.file = file;
    a.bytes.bound = size;
    a.bytes.pos = ARCHIVE_SIGNATURE_SIZE;
    a.walk = start_walk(archive_kind::normal, name, descriptor_source(a.bytes), size);
}

// Opens the large file `name` to cut it into runs of shares, or to walk it
// when it is an archive that holds its members. False when it cannot be
// opened or is no longer a regular file, which the writer then finds and
// reports itself, or is a thin archive, left to the writer too.
bool start_large_file(planner& pl, const char* name, int index) {
    long long size;
    sys::shared_file file = sys::open_shared(name, &size);
    if (!file.is_open()) return false;
    switch (archive_kind_at_start(file)) {
    case archive_kind::normal:
        start_archive(pl, name, index, file, size);
        return true;
    case archive_kind::thin:
        sys::close_shared(file);
        return false;
    case archive_kind::none:
        break;
    }
    pl.current = file_cut{name, index, size, file};
    return true;
}

// Starts reading the pipe `name`, its first bytes looked at: an archive is
// left to the writer with the stream it is open as (`opened`), which then
// reads it member by member. False when it cannot be opened or is an
// archive, for the writer to list.
bool start_stream(const engine& e, planner& pl, const char* name, int index, char* carry, sys::textfile*& opened) {
    sys::textfile* f = sys::topen(name, false);
    if (f == nullptr) return false;
    sys::tenlarge_pipe(f);
    std::size_t n;
    const char* head = sys::tpeek(f, ARCHIVE_SIGNATURE_SIZE, may_begin_archive, &n);
    if (archive_kind_of(head, n) != archive_kind::none) {
        opened = f;
        return false;
    }
    pl.current = pipe_read{name, index, stream_reader{f, static_cast<std::size_t>(e.share_size), carry, 0, 0, false, false}};
    return true;
}

// The next pieces of the input being taken in several jobs, into `j`;
// false when there is none.
bool add_from_current(const engine& e, planner& pl, job& j) {
    bool done;
    if (auto* a = std::get_if<archive_walked>(&pl.current)) {
        add_members(e, *a, j);
        done = a->stage == walk_stage::ended;
    } else if (auto* c = std::get_if<file_cut>(&pl.current)) {
        done = add_run(e, *c, j);
    } else if (auto* p = std::get_if<pipe_read>(&pl.current)) {
        done = add_stream_piece(*p, j);
    } else {
        return false;
    }
    if (done) pl.current = std::monostate{};
    return true;
}

}  // namespace

[[gnu::cold]] void start_plan(planner& pl, lfile* inputs) {
    pl.next = inputs;
    int descriptors = 0;
    for (lfile* f = inputs; f != nullptr && descriptors < 2; f = f->next)
        if (sys::names_shared_descriptor(f->name)) ++descriptors;
    pl.descriptors_to_writer = descriptors >= 2;
}

bool fill_job(const engine& e, planner& pl, job& j) {
    j.count = 0;
    j.stream_len = 0;
    j.stream_failed = false;
    if (add_from_current(e, pl, j)) return true;
    long long grouped = 0;
    while (pl.next != nullptr && j.count < PIECES_MAX) {
        const char* name = pl.next->name;
        int index = pl.next_index;
        if (pl.descriptors_to_writer && sys::names_shared_descriptor(name)) {
            if (j.count > 0) break;
            take_next(pl);
            add_piece(j, piece_kind::by_writer, index, name, 0, 0, true);
            return true;
        }
        long long size = size_of_next(pl);
        bool nameable = workers_may_name(std::strlen(name));  // else the writer lists it
        bool small = size >= 0 && size <= e.whole_file_max && nameable;
        if (small) {
            if (j.count > 0 && grouped + size > e.job_bytes) break;
            add_piece(j, piece_kind::whole_file, index, name, 0, size, true);
            grouped += size;
            take_next(pl);
            continue;
        }
        if (j.count > 0) break;  // alone in a job of its own
        take_next(pl);
        if (size >= 0 && nameable && start_large_file(pl, name, index)) {
            if (e.run->collect != nullptr) e.run->collect->expect_input_bytes(size);
            add_from_current(e, pl, j);
        } else if (sys::textfile* opened = nullptr;
                   size == PIPE && nameable &&
                   (start_stream(e, pl, name, index, e.stream_carry, opened) || opened != nullptr)) {
            if (opened == nullptr) {
                add_from_current(e, pl, j);
            } else {
                add_piece(j, piece_kind::by_writer, index, name, 0, 0, true);
                j.pieces[j.count - 1].opened = opened;
            }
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
