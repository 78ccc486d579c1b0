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
    file_range,   // a run of shares of a large regular file, read at its offset
                  // through the descriptor the filler opened it with
    stream_text,  // bytes of a pipe, already read into the job's text by the filler
    by_writer,    // listed by the writer itself, as one thread would (a terminal,
                  // a device, an input that cannot be opened, a thin archive)
    member_whole, // a small stored member of a large archive, read whole at its offset
    member_span,  // the bytes of a large archive from a header (begin) to the one
                  // the filler took to follow its last member (end): its worker
                  // walks the headers itself and lists the members it reaches
    input_end,    // the end of a large archive, after its last member
    bad_archive,  // a large archive damaged here: the listing ends with its message
    unread_archive,  // a large archive whose read failed here
    rest_of_archive,  // the rest of a large archive, for the writer to walk and list
};

/// A large archive whose members are read at their offsets: what its
/// pieces share. Made by the filler; it stays until the run ends.
/// Who touches what:
/// - `name`, `fd`, `size`: written by the filler when it opens the archive,
///   before any piece of it is handed over; read by workers and the writer
///   (published by the hand-over of the first job that points here). The
///   writer closes `fd` at the archive's end, after its last piece.
/// - `names`, `has_names`: the name table, moved here by the filler at the
///   archive's first span, before that span's job is handed over (so
///   published with it); then only read, by the workers of later spans
///   and by the writer's own walk, until the writer gives the table back at
///   the archive's end, when no job of the archive is left in flight. The
///   filler's own walk reads it through a pointer up to the archive's end
///   piece and not after.
struct archive_info {
    const char* name;  // as given
    int fd;            // open until the writer is done with it
    long long size;    // when it was opened: nothing past it is read
    std::string names;  // the name table as it stood at the first span
    bool has_names;
};

/// One piece: which input, and which of its bytes. Written by the filler
/// only, before the job is handed over; read by the job's worker and then
/// by the writer.
struct piece {
    piece_kind kind;
    int input;         // among the run's inputs, in order
    const char* name;  // what the listing calls it: the input's name as given, or ARCHIVE(MEMBER)
    int fd;            // file_range, member_whole: the large file, open until the writer is done with it
    sys::textfile* opened;  // by_writer: the stream it is open as already, or null
    long long begin;   // file_range: the first byte of its first share; stream_text: the offset in the stream
    long long end;     // file_range: the byte after its last share
    bool last;         // file_range, stream_text: it ends the input (or the member)
    // A piece of a large archive: where its member's header begins (for a
    // span, its first; for its end or damage, where the filler's walk
    // looked for the next header), and where its text lies there (offsets
    // of its pieces count from `base`, and its text ends after `limit`
    // bytes); -1 for any other piece.
    long long member = -1;
    long long next = 0;  // where the header after the member begins
    long long base = 0;
    long long limit = -1;
    archive_info* info = nullptr;  // its archive (its name for messages); the name table let go by the writer at its end
    bool walked = false;  // reached by the filler's walk from the archive's start, before any header was looked for
    std::size_t name_at = 0;  // a member's name: at names[name_at] of the job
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
    std::string names;       // the names of members, each after a zero byte
    // Written by the worker (with text_buf and out); read by the writer once
    // the worker has handed the job on. The writer may translate in place
    // the text a worker left it (result.raw_rest), its turn being the last.
    job_result result;
};

}  // namespace velnm::parallel
