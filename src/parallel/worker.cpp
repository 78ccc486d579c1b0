#include "parallel/worker.h"

#include <cstring>
#include <string_view>

#include <string>

#include "archive.h"
#include "link.h"
#include "lister.h"
#include "listing.h"
#include "parallel/cuts.h"
#include "parallel/records.h"
#include "sys/platform.h"
#include "sys/textfile.h"
#include "sys/textmode.h"

namespace velnm::parallel {

namespace {

// Whole files follow one another in the text buffer, each at a multiple of
// this, as near as they lie to where read_placement puts a read.
constexpr std::size_t FILE_ALIGN = 64;

// The names of a job's symbol and area records, looked up a batch at a
// time: each record is written at once and its name's index filled in
// once its batch is looked up, many names at once (the shared table looks
// up each shard's together). Nothing reads an index before the job ends;
// going back in the output drops the names of the records it drops.
struct name_batch {
    static constexpr int MAX = static_cast<int>(shared_name_table::BATCH_MAX);
    static constexpr std::size_t BYTES = 16 * 1024;
    struct pending {
        std::uint32_t at;  // where the index goes in the output
        std::uint16_t from;  // where its bytes are in `bytes`
        std::uint8_t length;
    };
    pending names[MAX];
    char bytes[BYTES];
    int count = 0;
    std::size_t used = 0;

    void add(std::uint32_t at, std::string_view name) {
        names[count++] = {at, static_cast<std::uint16_t>(used), static_cast<std::uint8_t>(name.size())};
        std::memcpy(bytes + used, name.data(), name.size());
        used += name.size();
    }
    bool full() const { return count == MAX || used > BYTES - 256; }
    // Drops the names of the records from `at` on.
    void drop_from(std::uint32_t at) {
        while (count != 0 && names[count - 1].at >= at) used = names[--count].from;
    }
    [[gnu::noinline, gnu::cold]] void look_up(module_collector& collect, char* out) {
        std::string_view views[MAX];
        std::uint32_t ids[MAX];
        for (int i = 0; i < count; ++i) views[i] = {bytes + names[i].from, names[i].length};
        collect.find_names(views, static_cast<std::size_t>(count), ids);
        for (int i = 0; i < count; ++i) put_collected_name(out + names[i].at, ids[i]);
        count = 0;
        used = 0;
    }
};

// The lines of a worker into the job's output, and a record for each
// symbol line that lacks a field from before its segment. Plain: the
// listing without options (a branch a line that always goes one way).
// Collecting: no lines, each record collected.
struct worker_listing {
    static constexpr bool partial = true;
    const bool plain;
    module_collector* const collect;
    const listing_choice& how;
    char* p;
    char* const start;  // of the job's output
    job_result& result;
    std::string_view input;  // the input being listed
    prefix_heading prefix;
    name_batch* names = nullptr;  // collecting: the records whose names are still to look up

    // Notes that a record begins at p, while there is room to.
    void note_record() {
        if (result.records < NOTED_RECORDS_MAX) result.record_at[result.records] = static_cast<std::uint32_t>(p - start);
        ++result.records;
    }

    // A record of a run that collects, its name looked up: out of the
    // listing's loop, which costs a look-up far less than the loop's code.
    [[gnu::noinline]] void collect_record(record_kind kind, const lister_state& s, char type) {
        collected c{};
        std::string_view name;
        if (kind == record_kind::heading) c.heading = heading_of(s);
        else if (kind == record_kind::symbol) c = {{}, 0, s.value, type}, name = {s.symname, s.symlen};
        else c = {{}, 0, s.value, 0, (s.unknown & FIELD_VALUE) == 0}, name = {s.areaname, std::strlen(s.areaname)};
        p = put_collected(p, kind, c);
        if (kind == record_kind::heading) return;
        names->add(static_cast<std::uint32_t>(p - start - COLLECTED_NAME_SIZE), name);
        if (names->full()) names->look_up(*collect, start);
    }

    void heading(const lister_state& s) {
        prefix = {true, true};
        if (collect != nullptr) collect_record(record_kind::heading, s, 0);
        else if (plain || shows_headings(how)) p = print_heading_line(p, heading_of(s));
    }
    void area(const lister_state& s) {
        if (collect != nullptr) collect_record(record_kind::area, s, 0);
    }
    // A simple symbol line whose fields are all its own, in the plain form:
    // printed from where it lies.
    void simple_symbol(const velnm::simple_symbol& r, char type) {
        p = print_bsd_line_of_digits(p, r.digits, r.ndigits, type, r.name, r.namelen);
    }
    void symbol(const lister_state& s, char type) {
        unsigned lacks = s.unknown & symbol_needs(s);
        if (!plain) {
            if ((lacks & (FIELD_DEF | FIELD_AREA)) == 0 && !shows(how.shown, type)) return;
            if (how.print_file_name && !prefix.known) lacks |= LACKS_PREFIX;
        }
        if (lacks != 0) [[unlikely]] {
            note_record();
            bool with_name = (lacks & FIELD_NAME) == 0;
            p = put_hole(p, hole{lacks, s.value, s.defchar, s.area_letter,
                                 with_name ? std::string_view{s.symname, s.symlen} : std::string_view{}, prefix.has,
                                 prefix.has ? heading_of(s) : std::string_view{}});
            return;
        }
        if (plain) {
            p = print_bsd_line_fast(p, s.value, type, s.symname, s.symlen);
        } else if (collect != nullptr) {
            collect_record(record_kind::symbol, s, type);
        } else {
            const line_origin origin{input, prefix.has, prefix.has ? heading_of(s) : std::string_view{}};
            p = print_symbol_line(p, how.form, how.print_file_name ? &origin : nullptr,
                                  symbol_fields{s.value, type, s.symname, s.symlen});
        }
    }
};

enum class outcome { listed, not_listed, stopped };

// Reads all `n` bytes at `offset`; false when a read fails or the file ends first.
bool read_all_at(sys::shared_file f, char* buf, std::size_t n, long long offset) {
    for (std::size_t got = 0; got < n;) {
        long r = sys::read_shared(f, buf + got, n - got, offset + static_cast<long long>(got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

struct job_lister {
    const engine& e;
    job& j;
    char* free_text;  // the first byte of the text buffer not yet used
    char* const text_end;
    const char* const full;
    lister_state st;
    worker_listing out;
    name_batch batch;

    job_lister(const engine& eng, job& jb)
        : e(eng), j(jb), free_text(jb.text_buf), text_end(jb.text_buf + eng.text_room), full(jb.out + eng.out_full),
          st{}, out{eng.run->plain, eng.run->collect, eng.run->how, jb.out, jb.out, jb.result, {}, {}, &batch} {
        start_segment();
    }

    void start_segment() {
        unknown_state(st);
        out.prefix = {};
    }
    void end_segment() {
        out.note_record();
        out.p = put_segment_end(out.p, st, out.prefix);
    }
    // The writer learns an input's name from its start only where lines
    // name their input, or records are collected by input: elsewhere a
    // record between two members would only cut the output into pieces.
    void start_input(std::string_view name, bool member = false) {
        out.input = name;
        out.prefix = {true, false};
        if (!out.how.print_file_name && out.collect == nullptr) return;
        out.note_record();
        out.p = put_input_start(out.p, name, member ? record_kind::member_start : record_kind::input_start);
    }

    // Lists text[0..len): translated, or `raw` with its carriage returns
    // still in it (none waiting before it), where lines that end in CR LF
    // and hold no other carriage return are read where they lie, as are
    // all lines of translated text, the others by the whole rule. On a
    // full output it says where it stopped, the rest translated for the
    // writer. Every text lies in a buffer with TEXT_SLACK bytes after it,
    // which the walk may read.
    bool list_text(char* text, std::size_t len, const char* raw_rest, std::size_t raw_rest_len, bool raw = false) {
        auto full_output = [&] { return out.p >= full; };
        for (std::size_t pos = 0; pos < len;) {
            if (out.p >= full) [[unlikely]] {
                if (raw) {
                    text += pos;
                    len = sys::drop_carriage_returns_in_place(text, len - pos);
                    pos = 0;
                }
                j.result.stopped_in_text = true;
                j.result.text = text;
                j.result.text_stop = pos;
                j.result.text_len = len;
                j.result.raw_rest = raw_rest;
                j.result.raw_rest_len = raw_rest_len;
                return false;
            }
            // The lines that lie whole where they are up to a record the
            // line buffer takes, or else one piece by the whole rule where
            // the walk stops short of the text's end.
            sys::piece_walk walk(text + pos, len - pos, raw);
            std::size_t taken = 0;
            bool record = next_record(walk, taken, st, out, full_output);
            pos += taken;
            if (!record) {
                if (pos == len || full_output()) continue;
                pos += raw ? sys::take_raw_line_piece(ib, text + pos, len - pos) : sys::take_line_piece(ib, text + pos, len - pos);
            }
            list_record(st, out);
        }
        return true;
    }

    // Lists the raw text[0..len), which begins with no carriage return
    // waiting and ends at a line feed or the end of its input.
    bool list_raw(char* text, std::size_t len, const char* raw_rest, std::size_t raw_rest_len) {
        return list_text(text, len, raw_rest, raw_rest_len, std::memchr(text, '\r', len) != nullptr);
    }

    outcome whole_file(const piece& pc) {
        long long size;
        int fd = sys::open_input(pc.name, &size);
        if (fd < 0) return outcome::not_listed;  // the writer opens it itself and says why
        auto at = static_cast<std::size_t>(free_text - j.text_buf);
        char* text = j.text_buf + (at + FILE_ALIGN - 1) / FILE_ALIGN * FILE_ALIGN;
        std::size_t room = text < text_end ? static_cast<std::size_t>(text_end - text) : 0, n = 0;
        bool whole = size >= 0;
        while (whole) {
            long got = sys::raw_read(fd, text + n, room - n);
            if (got <= 0) {
                whole = got == 0;
                break;
            }
            n += static_cast<std::size_t>(got);
            whole = n < room;  // a full buffer may not hold all of it
        }
        sys::raw_close(fd);
        if (!whole) return outcome::not_listed;
        free_text = text + n;
        if (archive_kind_of(text, n) != archive_kind::none) return whole_archive(pc, text, n);
        start_input(pc.name);
        return list_raw(text, before_ctrl_z(text, n), nullptr, 0) ? outcome::listed : outcome::stopped;
    }

    // Where the listing stands, to go back to when what follows is left
    // to the writer after all.
    struct listing_mark {
        char* p;
        int records;
        lister_state st;
        prefix_heading prefix;
    };
    listing_mark mark() { return {out.p, j.result.records, st, out.prefix}; }
    void back_to(const listing_mark& m) {
        batch.drop_from(static_cast<std::uint32_t>(m.p - j.out));
        out.p = m.p;
        j.result.records = m.records;
        st = m.st;
        out.prefix = m.prefix;
        j.result.stopped_in_text = false;
    }

    // An archive held whole: each member listed as an input of its own.
    // Anything but stored members to a sound end (a thin archive, damage,
    // a full output) leaves it all to the writer, which lists it as one
    // thread reads it, messages and all.
    outcome whole_archive(const piece& pc, char* data, std::size_t n) {
        if (archive_kind_of(data, n) != archive_kind::normal) return outcome::not_listed;
        const listing_mark before = mark();
        if (list_members(pc, data, n)) {
            ++j.result.archives;
            return outcome::listed;
        }
        back_to(before);
        return outcome::not_listed;
    }

    bool list_members(const piece& pc, char* data, std::size_t n) {
        memory_bytes bytes{data + ARCHIVE_SIGNATURE_SIZE, n - ARCHIVE_SIGNATURE_SIZE};
        archive_walk walk = start_walk(archive_kind::normal, pc.name, memory_source(bytes), static_cast<long long>(n));
        archive_member m;
        std::string name;
        for (;;) {
            archive_step step = next_member(walk, m);
            if (step == archive_step::end) return true;
            if (step != archive_step::member || m.thin) return false;
            auto at = static_cast<std::size_t>(m.offset);
            std::size_t len = at >= n ? 0 : std::min(static_cast<std::size_t>(m.size), n - at);
            name = archive_member_name(pc.name, m.name);
            if (!workers_may_name(name.size())) return false;
            start_input(name, true);
            if (!list_raw(data + at, before_ctrl_z(data + at, len), nullptr, 0)) return false;
        }
    }

    // A span of a large archive: its headers walked here from the first,
    // which the writer confirms, and each member that lies whole in it
    // listed as an input of its own. The walk stops before anything else
    // (a name table, which would change the names of later spans; a member
    // past the span; damage; a full output), for the writer to walk on from.
    outcome member_span(const piece& pc) {
        j.result.listed_to = pc.begin;
        char* buf = sys::read_placement(j.text_buf, pc.begin);
        auto n = static_cast<std::size_t>(pc.end - pc.begin);
        if (n > static_cast<std::size_t>(text_end - buf) || !read_all_at(pc.file, buf, n, pc.begin)) return outcome::listed;
        free_text = buf + n;
        list_span(pc, buf, n);
        return outcome::listed;
    }

    void list_span(const piece& pc, char* buf, std::size_t n) {
        const archive_info& a = *pc.in_archive.info;
        memory_bytes bytes{buf, n};
        archive_walk walk = start_walk(archive_kind::normal, a.name, memory_source(bytes), pc.end);
        seat_walk(walk, pc.begin);
        walk.shared_names = &a.names;
        walk.has_names = a.has_names;
        archive_member m;
        std::string name;
        const std::size_t archive_len = std::strlen(a.name);
        // Most spans hold no carriage return and no Ctrl-Z at all: then no
        // member needs looking at for them, one by one.
        const bool plain_text = std::memchr(buf, '\r', n) == nullptr && before_ctrl_z(buf, n) == n;
        while (out.p < full) {
            archive_step step = next_member(walk, m);
            if (step != archive_step::member || walk.tables_read != 0 || m.offset + m.size > pc.end) return;
            // ARCHIVE(MEMBER), made only where lines show it.
            if (!workers_may_name(archive_len + m.name.size() + 2)) return;
            if (out.how.print_file_name || out.collect != nullptr) name = archive_member_name(a.name, m.name);
            const listing_mark before = mark();
            start_input(name, true);
            char* text = buf + (m.offset - pc.begin);
            auto len = static_cast<std::size_t>(m.size);
            bool listed = plain_text ? list_text(text, len, nullptr, 0) : list_raw(text, before_ctrl_z(text, len), nullptr, 0);
            if (!listed) {
                back_to(before);
                return;
            }
            j.result.listed_to = m.next;
        }
    }

    // Reads the run's bytes, and more until its end is found.
    bool read_run(sys::shared_file file, const piece& pc, shares_read& r, shares_placed& placed) {
        char* buf = sys::read_placement(j.text_buf, r.from);
        auto room = static_cast<std::size_t>(text_end - buf);
        std::size_t want = pc.last ? room : static_cast<std::size_t>(pc.end - r.from) + SHARE_REACH;
        std::size_t n = 0;
        for (;;) {
            if (want > room) want = room;
            while (n < want) {
                // A member's text ends where the archive's next header begins.
                std::size_t ask = want - n;
                if (pc.in_archive.info != nullptr) {
                    long long left = text_bytes(pc.in_archive) - r.from - static_cast<long long>(n);
                    if (left <= 0) {
                        r.at_end = true;
                        break;
                    }
                    if (static_cast<long long>(ask) > left) ask = static_cast<std::size_t>(left);
                }
                long got = sys::read_shared(file, buf + n, ask, pc.in_archive.base + r.from + static_cast<long long>(n));
                if (got < 0) return false;
                if (got == 0) {
                    r.at_end = true;
                    break;
                }
                n += static_cast<std::size_t>(got);
            }
            r.buf = buf;
            r.n = n;
            placed = place_shares(r, pc.begin, pc.end, pc.last);
            if (placed.found || placed.shrank || r.at_end || n >= room) return placed.found;
            want = n + SHARE_REACH_MAX;
        }
    }

    outcome file_range(const piece& pc) {
        shares_read r{pc.begin == 0 ? 0 : pc.begin - 1, nullptr, 0, false};
        shares_placed placed{};
        bool found = read_run(pc.file, pc, r, placed);
        // A Ctrl-Z ends the file: from there on one thread lists it.
        if (!found || before_ctrl_z(r.buf + placed.begin, placed.end - placed.begin) != placed.end - placed.begin)
            return outcome::not_listed;
        j.result.first_offset = r.from + static_cast<long long>(placed.begin);
        j.result.end_offset = r.from + static_cast<long long>(placed.end);
        if (pc.begin == 0) start_input(pc.name, pc.in_archive.info != nullptr);
        else out.input = pc.name;
        char* buf = const_cast<char*>(r.buf);
        for (std::size_t pos = placed.begin; pos < placed.end;) {
            std::size_t share_end = share_end_of_line_at(r, pos, placed.end, e.share_size);
            if (pos != placed.begin) {
                end_segment();
                start_segment();
            }
            if (!list_raw(buf + pos, share_end - pos, buf + share_end, placed.end - share_end)) return outcome::stopped;
            pos = share_end;
        }
        return outcome::listed;
    }

    outcome stream_text(const piece& pc) {
        if (pc.begin == 0) start_input(pc.name);
        else out.input = pc.name;
        return list_raw(j.text_buf, j.stream_len, nullptr, 0) ? outcome::listed : outcome::stopped;
    }

    outcome list_piece(const piece& pc) {
        // Every line of it may carry its name: a longer one than the room
        // kept behind a full output leaves the piece to the writer. A span's
        // name is its archive's; its members are named as they are reached.
        if (pc.kind != piece_kind::member_span && !workers_may_name(std::strlen(pc.name))) return outcome::not_listed;
        switch (pc.kind) {
        case piece_kind::whole_file: return whole_file(pc);
        case piece_kind::file_range: return file_range(pc);
        case piece_kind::stream_text: return stream_text(pc);
        case piece_kind::member_span: return member_span(pc);
        case piece_kind::by_writer: break;
        }
        return outcome::not_listed;
    }

    [[gnu::noinline]] void look_up_names() {
        if (batch.count != 0) batch.look_up(*out.collect, j.out);
    }

    void run() {
        int i = 0;
        while (i < j.count && list_piece(j.pieces[i]) == outcome::listed) ++i;
        look_up_names();
        j.result.pieces_listed = i;
        end_segment();
        j.result.used = static_cast<std::size_t>(out.p - j.out);
    }
};

}  // namespace

void work_on(const engine& e, job& j) {
    j.result = job_result{};
    job_lister(e, j).run();
}

}  // namespace velnm::parallel
