// Text-mode files: read as lines in which every carriage return is dropped
// (the byte after it taken unchanged) and a Ctrl-Z byte ends the file.
// Streams come from a small fixed pool with their buffers, so opening,
// reading and closing allocate nothing.
#pragma once

#include <cstddef>

namespace velnm::sys {

struct textfile;

/// At most this many streams are open at once.
constexpr int TEXTFILE_MAX = 8;
/// Bytes asked of the system per read.
constexpr std::size_t TEXTFILE_BLOCK = 128 * 1024;

/// Opens `path` to read, or to create (emptying an existing file) when
/// `create` is set. Null when the system refuses, when the path names a
/// directory, or when every stream is in use.
textfile* topen(const char* path, bool create);
/// The bounded line read: stores bytes into `buf` until it has stored a
/// line feed (kept) or `size` - 1 bytes, or the file ends, then a zero
/// byte. Gives the count stored, or 0, storing nothing, when the file ended
/// or failed before the first byte. `newline`, when given, tells whether
/// the bytes stored end with the line feed.
int tgets(char* buf, int size, textfile* f, bool* newline = nullptr);
/// True once a read of `f` has failed.
bool terror(const textfile* f);
/// Writes `n` bytes to a stream opened to create; false when that fails.
bool twrite(textfile* f, const char* data, std::size_t n);
/// Closes `f` and gives its slot back to the pool.
void tclose(textfile* f);

}  // namespace velnm::sys
