// The operating system's few services that the rest of the platform layer
// is built on: raw file descriptors, and the two standard output streams.
// Everything above this header is the same on every system.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velnm::sys {

/// Opens `path` for reading; -1 when it cannot be opened or is a directory.
int raw_open_read(const char* path);
/// Creates `path`, or empties it when it exists, for writing; -1 on failure.
int raw_open_create(const char* path);
/// Reads up to `n` bytes: the count, 0 at the end of the file, -1 on error.
long raw_read(int fd, char* buf, std::size_t n);
/// Writes all `n` bytes; false when that fails.
bool raw_write(int fd, const char* buf, std::size_t n);
void raw_close(int fd);

/// The existing path names that the wildcard `pattern` ("*", "?", "[...]")
/// matches, hidden files left out, in ascending byte order; empty when
/// none. Throws std::bad_alloc when memory runs out.
std::vector<std::string> match_paths(const char* pattern);

/// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later
/// takes their place; a closed standard output is replaced by one that
/// refuses every write, so the listing's loss is reported.
void protect_standard_streams();

/// True when standard output is a terminal.
bool stdout_is_terminal();
/// When standard output is a pipe, asks for a larger pipe buffer, so that
/// a long listing moves to its reader in fewer, larger transfers.
void enlarge_stdout_pipe();
/// Writes all of `buf` to standard output; false when that fails.
bool write_stdout(const char* buf, std::size_t n);
/// Writes the pieces to standard error with one system call.
void write_stderr(std::initializer_list<std::string_view> parts);

}  // namespace velnm::sys
