// Cutting a text-mode stream into chunks that can each be read on their
// own. A chunk begins where a line piece begins, with no carriage return
// waiting for its byte: after a line feed (which always leaves the
// carriage-return state clean), or, inside a line longer than a chunk,
// after a whole piece of 127 bytes of text. The stream ends at its first
// Ctrl-Z, as the line read ends it. Chunks are handed over raw: each
// translates on its own (drop_carriage_returns_in_place), as text that
// begins with no carriage return waiting.
#pragma once

#include <cstddef>

namespace velnm::sys {

struct textfile;

/// Bytes a chunk may hold beyond the chunk size: room for the longest
/// stretch without a line feed that still has no whole piece in it.
constexpr std::size_t CHUNK_SLACK = 256;

/// The cutter's state over one stream.
struct chunk_cutter {
    textfile* f;
    std::size_t size;   // raw bytes a chunk takes, CHUNK_SLACK more at most
    char* carry;        // the raw bytes after the last cut
    std::size_t carried;
    bool ended;         // nothing more to read: end, Ctrl-Z or a failed read
};

/// Starts cutting `f` into chunks of `size` bytes; `carry` holds size +
/// CHUNK_SLACK bytes and stays the cutter's.
chunk_cutter start_cutting(textfile* f, std::size_t size, char* carry);
/// Puts the next chunk's raw bytes into `buf` (size + CHUNK_SLACK bytes);
/// gives their count, or false when the stream has no more.
bool next_chunk(chunk_cutter& c, char* buf, std::size_t* len);
/// A regular file can be cut without reading it in order: chunk k holds
/// the lines that begin in its share of the file, bytes k * size to
/// (k + 1) * size - 1, a line beginning after the first line feed at or
/// after byte k * size - 1; each worker finds its own ends. It reads this
/// many bytes past its share at most to find the line feed that ends it.
constexpr std::size_t CHUNK_REACH = 64 * 1024;

/// What read_chunk_at found: the chunk's raw bytes in the buffer.
struct placed_chunk {
    std::size_t begin;
    std::size_t end;
    long long end_offset;  // the file offset after them
    // False when the chunk cannot be listed on its own: a read failed, a
    // Ctrl-Z stands in it, or a line is too long to find its end. The file
    // is then listed on from the chunk's start by one thread.
    bool whole;
};

/// Reads chunk `k` of the regular file `f` cut into shares of `size` bytes
/// into `buf` (size + CHUNK_REACH + 1 bytes); the `last` chunk reaches to
/// the end of the file, however far it is.
placed_chunk read_chunk_at(const textfile* f, std::size_t size, long long k, bool last, char* buf);

/// Where the raw bytes `raw[0..n)`, which begin a line piece and hold no
/// line feed, may be cut: after the last whole piece; 0 when there is none.
std::size_t cut_after_last_piece(const char* raw, std::size_t n);

}  // namespace velnm::sys
