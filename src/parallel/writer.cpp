#include "parallel/writer.h"

#include <cstring>

#include "emit.h"
#include "link.h"
#include "lister.h"
#include "parallel/cuts.h"
#include "parallel/records.h"
#include "sys/out.h"
#include "sys/platform.h"
#include "sys/textfile.h"
#include "sys/textmode.h"

namespace velnm::parallel {

namespace {

// The writer's own lines, for what it lists itself; in a run that
// collects, its records handed on.
struct writer_listing {
    const engine& e;
    writer_state& w;

    void heading(const lister_state& s) {
        w.has_heading = true;
        if (module_collector* to = e.run->collect) to->take_heading(heading_of(s));
        else if (e.run->plain || shows_headings(e.run->how)) emit_heading(heading_of(s));
    }
    void area(const lister_state& s) {
        if (module_collector* to = e.run->collect) to->take_area(to->find_name(s.areaname), s.value);
    }
    void symbol(const lister_state& s, char type) { line(s, type, line_origin{w.name, w.has_heading, heading_of(s)}); }
    void line(const lister_state& s, char type, const line_origin& origin) {
        if (module_collector* to = e.run->collect) to->take_symbol(to->find_name({s.symname, s.symlen}), s.value, type);
        else if (e.run->plain) emit_plain_symbol(s, type);
        else emit_option_symbol(e.run->how, s, type, origin);
    }
};

void start_input(const engine& e, writer_state& w, std::string_view name, bool member) {
    w.name.assign(name.data(), name.size());
    w.has_heading = false;
    if (module_collector* to = e.run->collect) to->take_input(name, member);
}

// Lists the line in ib. The writer's own listing is rare: one copy of the
// lister, made for size, serves its every loop.
[[gnu::noinline, gnu::cold]] void list_line(const engine& e, writer_state& w) {
    writer_listing out{e, w};
    list_record(*w.state, out);
}

// Where the reader's services hand the writer each line they read.
struct writer_lines {
    const engine& e;
    writer_state& w;

    static void line(void* ctx, bool first, const char* name) {
        auto* to = static_cast<writer_lines*>(ctx);
        if (first) start_input(to->e, to->w, name, input_is_member());
        list_line(to->e, to->w);
    }
    line_handler handler() { return {this, line}; }
};

// Lists the input `name` from its start as the line reader reads it, an
// archive member by member, through `opened` when it is open already.
void list_whole_input(const engine& e, writer_state& w, const char* name, sys::textfile* opened = nullptr) {
    writer_lines to{e, w};
    read_input_alone(name, opened, to.handler());
}

// Lists on from `from` the text of a large file or of a member of a large
// archive, as the line reader reads it, through the descriptor the filler
// opened it with: a member's text lies at its base and ends after its limit.
// A failed read is the file's, or the archive's.
[[gnu::noinline, gnu::cold]] void list_piece_from(const engine& e, writer_state& w, const piece& pc, long long from) {
    const archive_place& at = pc.in_archive;
    const char* failing = at.info != nullptr ? at.info->name : pc.name;
    long long limit = at.info != nullptr ? text_bytes(at) : -1;
    if (from == 0) start_input(e, w, pc.name, at.info != nullptr);
    writer_lines to{e, w};
    read_text_at(pc.file, at.base + from, limit >= 0 ? limit - from : -1, failing, to.handler());
    // A member whose bytes are no longer all there (the archive was cut
    // while it was listed) is damage, as where it is read in order; a read
    // that fails is no damage, and is told as the failure it is.
    char last;
    if (limit <= from) return;
    long got = sys::read_shared(pc.file, &last, 1, at.base + limit - 1);
    if (got < 0) cannot("read", at.info->name);
    if (got == 0) bad_archive(at.info->name);
}

void list_text(const engine& e, writer_state& w, const char* text, std::size_t len) {
    for (std::size_t pos = 0; pos < len;) {
        pos += sys::take_line_piece(ib, text + pos, len - pos);
        list_line(e, w);
    }
}

const char* fill_hole(const engine& e, writer_state& w, const char* p) {
    hole h;
    p = get_hole(p, h);
    lister_state s = *w.state;
    if ((h.lacks & FIELD_VALUE) == 0) s.value = h.value;
    if ((h.lacks & FIELD_DEF) == 0) s.defchar = h.defchar;
    if ((h.lacks & FIELD_AREA) == 0) s.area_letter = h.area_letter;
    if ((h.lacks & FIELD_NAME) == 0) {
        std::memcpy(s.symname, h.name.data(), h.name.size());
        s.symname[h.name.size()] = '\0';
        s.symlen = h.name.size();
    }
    line_origin origin{w.name, h.has_heading, h.heading};
    if ((h.lacks & LACKS_PREFIX) != 0) origin = {w.name, w.has_heading, heading_of(*w.state)};
    writer_listing{e, w}.line(s, type_letter(s), origin);
    return p;
}

// Hands on the collected symbol record at `mark`, the most of them, read
// here alone; gives the byte after it.
[[gnu::always_inline]] inline const char* take_symbol_record(module_collector& to, const char* mark) {
    std::uint32_t name, value;
    char type;
    const char* p = get_collected_symbol(mark, name, value, type);
    to.take_symbol(name, value, type);
    return p;
}

// Hands on the collected heading or area record at `mark`; gives the byte
// after it. An area's size that its segment did not know is the one from
// before it.
const char* take_collected(const engine& e, writer_state& w, const char* mark) {
    collected c;
    const char* p = get_collected(mark, c);
    module_collector& to = *e.run->collect;
    if (kind_at(mark) == record_kind::heading) {
        w.has_heading = true;
        to.take_heading(c.heading);
    } else {
        to.take_area(c.name, c.value_known ? c.value : w.state->value);
    }
    return p;
}

// Reads the record at `mark`; gives the byte after it.
const char* take_record(const engine& e, writer_state& w, const char* mark) {
    switch (kind_at(mark)) {
    case record_kind::hole: return fill_hole(e, w, mark);
    case record_kind::segment_end: {
        prefix_heading prefix{};
        const char* p = take_segment_end(mark, *w.state, prefix);
        if (prefix.known) w.has_heading = prefix.has;
        return p;
    }
    case record_kind::input_start:
    case record_kind::member_start: {
        std::string_view name;
        const char* p = get_input_start(mark, name);
        start_input(e, w, name, kind_at(mark) == record_kind::member_start);
        return p;
    }
    case record_kind::symbol: return take_symbol_record(*e.run->collect, mark);
    case record_kind::heading:
    case record_kind::area: return take_collected(e, w, mark);
    }
    return mark + 2;
}

// The bytes of a job's output between its records, gathered to go out
// together as they lie; the writer's own lines go after them.
struct output_parts {
    sys::out_part parts[sys::OUT_PARTS_MAX];
    int count = 0;

    void add(const char* p, std::size_t n) {
        if (n == 0) return;
        if (count == sys::OUT_PARTS_MAX) flush();
        parts[count++] = {p, n};
    }
    void flush() {
        sys::out_write_parts(parts, count);
        count = 0;
    }
};

// Reads the record at `mark`, the bytes before it gathered in `out`; gives
// the byte after it. A hole's line is the writer's, after what came before.
const char* take_gathered(const engine& e, writer_state& w, output_parts& out, const char* mark) {
    if (kind_at(mark) == record_kind::hole) out.flush();
    return take_record(e, w, mark);
}

// The job's output, its records read as they come: where its worker noted
// them, or found by a search; in a run that collects, one after another.
void write_output(const engine& e, writer_state& w, const job& j) {
    static constinit output_parts out{};
    const char* p = j.out;
    const char* const end = j.out + j.result.used;
    if (module_collector* to = e.run->collect) {
        // The records came from another processor's cache: asked for ahead.
        constexpr std::size_t AHEAD = 512;
        for (const char* asked = p; p < end;) {
            for (; asked < p + AHEAD && asked < end; asked += 64) __builtin_prefetch(asked);
            p = kind_at(p) == record_kind::symbol ? take_symbol_record(*to, p) : take_record(e, w, p);
        }
        return;
    }
    if (j.result.records <= NOTED_RECORDS_MAX) {
        for (int i = 0; i < j.result.records; ++i) {
            const char* mark = j.out + j.result.record_at[i];
            out.add(p, static_cast<std::size_t>(mark - p));
            p = take_gathered(e, w, out, mark);
        }
    } else {
        while (p < end) {
            const auto* mark = static_cast<const char*>(std::memchr(p, RECORD_MARK, static_cast<std::size_t>(end - p)));
            if (mark == nullptr) break;
            out.add(p, static_cast<std::size_t>(mark - p));
            p = take_gathered(e, w, out, mark);
        }
    }
    out.add(p, static_cast<std::size_t>(end - p));
    out.flush();
}

void finish_input(writer_state& w, int input) {
    w.input = input + 1;
    w.in_input = false;
    w.offset = 0;
}

// The end of a piece: of its input, or of a member of a large archive. A
// member cut short by the archive's end is damage, told after its bytes.
void finish_piece(writer_state& w, const piece& pc) {
    const archive_place& at = pc.in_archive;
    if (at.info == nullptr) {
        finish_input(w, pc.input);
        return;
    }
    if (at.base + at.size > at.info->size) bad_archive(at.info->name);
    w.archive_pos = at.next;
    w.in_input = false;
    w.offset = 0;
}

constexpr long long ARCHIVE_END = 0x7fffffffffffffffLL;

// Lists by itself, as one thread does, the members of the archive whose
// headers begin from w.archive_pos on and before `to` (to its end, with
// ARCHIVE_END), and passes over the tables after them; damage or a failed
// read ends the listing as it would.
[[gnu::noinline, gnu::cold]] void walk_to(const engine& e, writer_state& w, archive_info& a, long long to) {
    while (w.archive_pos < to) {
        if (w.walking != &a) {
            w.walk_bytes.file = a.file;
            w.walk_bytes.bound = a.size;
            w.walk_bytes.window_size = ARCHIVE_HEADER_SIZE;
            w.walk = start_walk(archive_kind::normal, a.name, descriptor_source(w.walk_bytes), a.size);
            w.walk.shared_names = &a.names;
            w.walk.has_names = a.has_names;
            w.walking = &a;
        }
        // Read afresh: the archive may have changed since the window was read.
        w.walk_bytes.window_len = 0;
        w.walk_bytes.pos = w.archive_pos;
        seat_walk(w.walk, w.archive_pos);
        int tables = w.walk.tables_read;
        archive_member m;
        archive_step step = next_member(w.walk, m);
        if (w.walk.tables_read != tables) w.table_changed = true;
        if (step == archive_step::end) {
            w.archive_pos = ARCHIVE_END;
            return;
        }
        if (step == archive_step::damaged) bad_archive(a.name);
        if (step != archive_step::member) cannot("read", a.name);
        if (m.header_at >= to) {  // only tables lay before it
            w.archive_pos = m.header_at;
            return;
        }
        std::string name = archive_member_name(a.name, m.name);
        piece member{piece_kind::file_range, 0, name.c_str(), a.file, nullptr, 0, 0, true};
        member.in_archive = {&a, m.header_at, m.offset, m.size, m.next, true};
        list_piece_from(e, w, member, 0);
        finish_piece(w, member);
    }
}

// Whether the listing of the archive stands at the header where piece `pc`
// begins, once the writer has walked and listed by itself what lies before
// it. A header the filler found by looking for one is confirmed here; one
// that the walk passed over (it was in a member's text) is none, and its
// piece is left out.
bool reached(const engine& e, writer_state& w, const piece& pc) {
    const archive_place& at = pc.in_archive;
    if (w.archive != at.info) {
        w.archive = at.info;
        w.archive_pos = at.header;
        w.table_changed = false;
    }
    if (at.walked) {  // where the listing got to, or past tables the filler passed over
        if (at.header < w.archive_pos) return false;
        w.archive_pos = at.header;
        return true;
    }
    walk_to(e, w, *at.info, at.header);
    return w.archive_pos == at.header && !w.table_changed;
}

// After the archive's last span: the writer walks on from where the
// listing stands to the end, which tells the damage or failed read that
// ended the filler's walk, or lists what it left (a name table after the
// spans').
[[gnu::noinline]] void end_archive(const engine& e, writer_state& w, const piece& pc) {
    archive_info& a = *pc.in_archive.info;
    walk_to(e, w, a, ARCHIVE_END);
    ++w.archives;
    sys::close_shared(a.file);
    finish_input(w, pc.input);
    // No piece of it is left: its name tables go, however many archives follow.
    std::string().swap(a.names);
    end_walk(w.walk);
    w.walking = nullptr;
}

// The rest of the input (or member) the listing is in, from where it got to.
void list_rest_of_input(const engine& e, writer_state& w, const piece& pc) {
    long long from = w.in_input ? w.offset : 0;
    list_piece_from(e, w, pc, from);
    finish_piece(w, pc);
}

// A run of shares: written if it begins exactly where the listing ended.
void write_file_range(const engine& e, writer_state& w, job& j) {
    const piece& pc = j.pieces[0];
    bool continues = pc.begin == 0 ? !w.in_input : w.in_input && j.result.first_offset == w.offset;
    if (j.result.pieces_listed == 0 && !j.result.stopped_in_text) continues = false;
    if (!continues) {
        list_rest_of_input(e, w, pc);
        return;
    }
    write_output(e, w, j);
    if (j.result.stopped_in_text) {
        const job_result& r = j.result;
        list_text(e, w, r.text + r.text_stop, r.text_len - r.text_stop);
        char* rest = const_cast<char*>(r.raw_rest);
        list_text(e, w, rest, sys::drop_carriage_returns_in_place(rest, r.raw_rest_len));
    }
    if (pc.last) {
        finish_piece(w, pc);
        return;
    }
    w.in_input = true;
    w.offset = j.result.end_offset;
}

// What the writer does itself for a piece its worker did not list.
void list_unlisted(const engine& e, writer_state& w, const job& j, const piece& pc) {
    switch (pc.kind) {
    case piece_kind::stream_text: list_text(e, w, j.text_buf, j.stream_len); break;  // never: always listed
    case piece_kind::whole_file:
    case piece_kind::by_writer: list_whole_input(e, w, pc.name, pc.opened); break;
    case piece_kind::file_range:
    case piece_kind::member_span: break;
    }
}

void write_pieces(const engine& e, writer_state& w, job& j) {
    write_output(e, w, j);
    w.archives += static_cast<unsigned long>(j.result.archives);
    int next = j.result.pieces_listed;
    const job_result& r = j.result;
    if (r.stopped_in_text) {
        list_text(e, w, r.text + r.text_stop, r.text_len - r.text_stop);
        ++next;
    }
    for (int i = 0; i < j.count; ++i) {
        const piece& pc = j.pieces[i];
        if (i >= next) list_unlisted(e, w, j, pc);
        if (pc.kind == piece_kind::stream_text) {
            if (j.stream_failed) cannot("read", pc.name);
            if (!pc.last) {
                w.in_input = true;
                continue;
            }
        }
        finish_input(w, pc.input);
    }
}

// A job of a large archive: its listing taken where the listing of the
// archive stands at its first header; the rest of a span the writer walks
// and lists itself, and after the last one it walks on to the end.
void write_archive_job(const engine& e, writer_state& w, job& j) {
    const piece& pc = j.pieces[0];
    bool here = reached(e, w, pc);
    if (pc.kind == piece_kind::file_range) {
        if (here) write_file_range(e, w, j);
        return;
    }
    if (here) {
        write_output(e, w, j);
        w.archive_pos = j.result.listed_to;
    }
    // What its worker left of it (a member past a full output, damage)
    // the writer lists itself.
    walk_to(e, w, *pc.in_archive.info, pc.end);
    if (pc.last) end_archive(e, w, pc);
}

}  // namespace

void write_job(const engine& e, writer_state& w, job& j) {
    if (j.count == 0) return;
    const piece& first = j.pieces[0];
    // An input before the one the listing is in was listed already, by
    // this thread.
    bool listed = first.input < w.input;
    if (!listed) {
        if (first.in_archive.info != nullptr) write_archive_job(e, w, j);
        else if (first.kind == piece_kind::file_range) write_file_range(e, w, j);
        else write_pieces(e, w, j);
    }
    // After its last run no one reads the large file any more (an archive:
    // after its end).
    if (first.kind == piece_kind::file_range && first.last && first.in_archive.info == nullptr) sys::close_shared(first.file);
}

void list_rest_by_writer(const engine& e, writer_state& w) {
    int i = 0;
    for (lfile* f = e.run->inputs; f != nullptr; f = f->next, ++i)
        if (i >= w.input) list_whole_input(e, w, f->name);
}

}  // namespace velnm::parallel
