// A job of the parallel listing: a run of pieces of inputs that one worker
// lists from an unknown state, and what it made of them. Jobs live in a
// fixed ring of slots; the filler, one worker and the writer take turns on
// a slot, and the pool's lock between the turns publishes what each wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/textfile.h"
#include "velnm.h"

namespace velnm::parallel {

/// The most pieces a job holds: small files are listed together, up to
/// this many at once.
constexpr int PIECES_MAX = 256;

/// How a piece's text is had.
enum class piece_kind : unsigned char {
    whole_file,   // a small regular file, opened by its name and read whole
    file_range,   // a run of shares of a large regular file, or of a large member of a large
                  // archive, read at its offset through the descriptor the filler opened
    stream_text,  // bytes of a pipe, already read into the job's text by the filler
    by_writer,    // listed by the writer itself, as one thread would (a terminal,
                  // a device, an input that cannot be opened, a thin archive)
    member_span,  // the bytes of a large archive from a header on: its worker walks
                  // the headers and lists the members that lie whole in them
};

/// A large archive whose members are read at their offsets: what its
/// pieces share. Made by the filler; it stays until the run ends.
/// Who touches what:
/// - `name`, `file`, `size`: written by the filler when it opens the archive,
///   before any piece of it is handed over; read by workers and the writer
///   (published by the hand-over of the first job that points here). The
///   writer closes `file` at the archive's end, after its last piece.
/// - `names`, `has_names`: the name table, moved here by the filler at the
///   archive's first span, before that span's job is handed over (so
///   published with it); then only read, by the workers of later spans
///   and by the writer's own walk, until the writer gives the table back at
///   the archive's end, when no job of the archive is left in flight. The
///   filler's own walk reads it through a pointer up to the archive's last
///   span and not after.
struct archive_info {
    const char* name;  // as given
    sys::shared_file file;  // open until the writer is done with it
    long long size;    // when it was opened: nothing past it is read
    std::string names;  // the name table as it stood at the first span
    bool has_names;
};

/// Where a piece of a large archive lies in it.
struct archive_place {
    archive_info* info = nullptr;  // its archive; null for a piece of any other input
    long long header = 0;  // where its member's header begins (a span's first)
    long long base = 0;    // a run: where its member's text begins (its offsets count from here)
    long long size = 0;    // a run: the bytes of text its member's header promises
    long long next = 0;    // a run: where the header after its member begins
    bool walked = false;   // reached by the filler's walk from the archive's start, not looked for
};
/// A run's member: the bytes of its text that lie before the archive's end.
inline long long text_bytes(const archive_place& at) {
    long long there = at.info->size - at.base;
    return there < 0 ? 0 : there < at.size ? there : at.size;
}

/// One piece: which input, and which of its bytes. Written by the filler
/// only, before the job is handed over; read by the job's worker and then
/// by the writer.
struct piece {
    piece_kind kind;
    int input;         // among the run's inputs, in order
    const char* name;  // what the listing calls it: the input's name as given, or ARCHIVE(MEMBER)
    sys::shared_file file;  // file_range, member_span: the large file, open until the writer is done with it
    sys::textfile* opened;  // by_writer: the stream it is open as already, or null
    long long begin;   // file_range: the first byte of its first share; stream_text: the offset in
                       // the stream; member_span: its first header
    long long end;     // file_range: the byte after its last share; member_span: after its bytes
    bool last;         // it ends the input (a run: the member; a span: the archive, which the
                       // writer then walks on to its end)
    archive_place in_archive{};
};

/// The records a worker notes where they stand in its output, so that the
/// writer goes from one to the next without searching the lines between.
constexpr int NOTED_RECORDS_MAX = 1024;

/// What the worker made of a job. Written by the worker, read by the writer
/// once the pool hands it over.
struct job_result {
    std::size_t used = 0;           // bytes of output
    // Where each record stands in the output, in order, while there are at
    // most NOTED_RECORDS_MAX of them; with more the writer searches.
    int records = 0;
    std::uint32_t record_at[NOTED_RECORDS_MAX];
    int pieces_listed = 0;          // the pieces from here on are listed by the writer
    // When the output filled up in the text of piece `pieces_listed`: the
    // text from here is listed by the writer (text_stop <= text_len).
    bool stopped_in_text = false;
    const char* text = nullptr;
    std::size_t text_stop = 0;
    std::size_t text_len = 0;
    const char* raw_rest = nullptr;  // then these raw bytes of the piece, untranslated
    std::size_t raw_rest_len = 0;
    long long first_offset = 0;  // file_range: where its first line begins
    long long end_offset = 0;    // file_range: the byte after its last line
    long long listed_to = 0;     // member_span: the header after the last member listed
    int archives = 0;            // small archives listed whole
};

/// One slot of the ring. The filler, the job's worker and the writer take
/// turns on it, never two at once; the pool's lock at each turn publishes
/// what the one before wrote (pool.h).
struct job {
    // Set once, by the calling thread, when the buffers are made, before
    // any thread starts.
    char* text_buf;  // the raw bytes read (page-aligned, reads placed in it by sys::read_placement)
    char* out;       // the worker's output
    // Written by the filler before the job is handed over; then read only,
    // by the worker and the writer. A pipe's bytes are in text_buf.
    piece pieces[PIECES_MAX];
    int count;
    std::size_t stream_len;  // stream_text: bytes in text_buf
    bool stream_failed;      // stream_text: the read after these bytes failed
    std::string member_name;  // a run of a member: the name its piece points to
    // Written by the worker (with text_buf and out); read by the writer once
    // the worker has handed the job on. The writer may translate in place
    // the text a worker left it (result.raw_rest), its turn being the last.
    job_result result;
};

}  // namespace velnm::parallel
