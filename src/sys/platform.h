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
/// `size`, when given, gets the size in bytes of a regular file, -1 for a
/// pipe or socket, whose size is not known in advance, and -2 for anything
/// else (a terminal, a device), whose bytes may come as a user types them.
int raw_open_read(const char* path, long long* size = nullptr);
/// A descriptor of its own for standard input, so that closing it leaves
/// descriptor 0 open; -1 when standard input is a directory or cannot be
/// had. `size` as raw_open_read gives it, except that a regular file counts
/// as a pipe: its position is shared with whoever gave it, so it is read
/// in order from where it stands, as a pipe is.
int raw_open_stdin(long long* size);
/// Creates `path`, or empties it when it exists, for writing; -1 on failure.
int raw_open_create(const char* path);
/// Reads up to `n` bytes: the count, 0 at the end of the file, -1 on error.
long raw_read(int fd, char* buf, std::size_t n);
/// Writes all `n` bytes; false when that fails.
bool raw_write(int fd, const char* buf, std::size_t n);
void raw_close(int fd);
/// A second descriptor of what `fd` reads, to be closed on its own, its reads
/// in order starting where `fd` stands when it is made; -1 on failure.
int raw_dup(int fd);
/// Reads up to `n` bytes at `offset` without moving the file position, so
/// that threads may read one file at once: the count, 0 at the end of the
/// file, -1 on error.
long raw_read_at(int fd, char* buf, std::size_t n, long long offset);
/// A regular file open for reading at offsets by several threads at once:
/// one thread opens it, others read it, and the last of them closes it.
struct shared_file {
    int fd = -1;
    bool is_open() const { return fd >= 0; }
};
/// Reads up to `n` bytes at `offset` of `f`, as raw_read_at does.
inline long read_shared(shared_file f, char* buf, std::size_t n, long long offset) {
    return raw_read_at(f.fd, buf, n, offset);
}
inline void close_shared(shared_file f) { raw_close(f.fd); }
/// Moves the file position to `offset`; false when that fails.
bool raw_seek(int fd, long long offset);
/// The processors this process may run on.
int available_processors();
/// Hands back to the system the memory freed on every thread's heap that
/// the allocator would keep for that thread.
void give_back_free_memory();
/// What `path` names, without opening it: the size in bytes of a regular
/// file, -1 for a pipe or socket, -2 for another kind of file (a terminal,
/// a device), -3 for a folder or a name that cannot be looked up.
long long raw_path_size(const char* path);
/// True when bytes are waiting to be read from the pipe or terminal `fd`,
/// so that a read would not wait (a pipe whose writer is gone counts).
bool raw_input_waiting(int fd);
/// When `fd` is a pipe, asks for a larger pipe buffer, so that a fast
/// writer hands over its bytes in fewer, larger pieces.
void enlarge_input_pipe(int fd);
/// The bytes of a page of memory, as buffers are placed and counted.
constexpr std::size_t PAGE = 4096;
/// Where bytes read from `offset` of a file go in a buffer that begins a
/// page and has a page to spare: 64 bytes past the offset's place within a
/// page, the same place for every buffer a read fills (bench/placement.cpp
/// measures reads at each placement).
inline char* read_placement(char* page_aligned, long long offset) {
    constexpr long long AHEAD = 64;
    return page_aligned + static_cast<std::size_t>((offset + AHEAD) & static_cast<long long>(PAGE - 1));
}
/// The address space a thread's stack takes: the workers need little stack,
/// and a small one keeps many threads within a tight limit of address space.
constexpr std::size_t THREAD_STACK_SIZE = 256 * 1024;
/// Starts `run(arg)` on a thread of its own with a THREAD_STACK_SIZE stack,
/// detached; false when the system gives no thread.
bool start_thread(void (*run)(void*), void* arg);
/// The most bytes of address space this process may take (its limit, when
/// one is set), or -1 when there is no limit.
long long address_space_limit();
/// The most files this process may have open at once, or -1 when unknown.
long long open_files_limit();

/// The word by which a user of this system asks a program for its help,
/// besides --help: "/?" on Windows, where no file can have that name; null
/// where it would be a file name like any other.
extern const char* const SYSTEM_HELP_WORD;

/// The characters that separate the parts of a path.
extern const char* const PATH_SEPARATORS;
/// The length of the start of `path` that names a drive, share or root
/// rather than a folder in it ("C:" of "C:*.obj"); 0 where there is none.
/// The wildcard code takes that much as it stands.
std::size_t path_root_length(std::string_view path);
/// Whether `path` names an open descriptor, such as standard input, rather
/// than a file in a folder.
bool names_open_descriptor(std::string_view path);
/// Whether wildcards match letters without regard to case, as the system's
/// own file names do.
extern const bool WILDCARDS_FOLD_CASE;

/// One name in a folder.
struct dir_entry {
    std::string name;
    bool hidden;  // hidden by the system's own mark (dot names are the caller's)
};
/// The names in the folder `dir`; empty when it cannot be read.
std::vector<dir_entry> list_directory(const std::string& dir);
/// True when `path` names an existing file or folder.
bool path_exists(const char* path);

struct word;
/// The program's arguments as the system hands them over, entry 0 the
/// program's name. Words that the shell has already expanded come marked
/// as quoted, so that nothing expands them again.
std::vector<word> command_words(int argc, char** argv);

/// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later
/// takes their place; a closed standard output is replaced by one that
/// refuses every write, so the listing's loss is reported.
void protect_standard_streams();

/// True when standard output is a terminal (a console), where the listing
/// is written line by line.
bool stdout_is_terminal();
/// When standard output is a pipe, asks for a larger pipe buffer, so that
/// a long listing moves to its reader in fewer, larger transfers.
void enlarge_stdout_pipe();
/// Writes all of `buf` to standard output; false when that fails.
bool write_stdout(const char* buf, std::size_t n);
/// Bytes that lie apart in memory, for one write.
struct out_part {
    const char* data;
    std::size_t len;
};
/// The most parts that write_stdout_parts takes at once.
constexpr int OUT_PARTS_MAX = 1024;
/// Writes all of `parts` (at most OUT_PARTS_MAX) to standard output, in
/// order, without gathering them first where the system can; false when
/// that fails.
bool write_stdout_parts(const out_part* parts, int n);
/// Writes the pieces to standard error with one system call.
void write_stderr(std::initializer_list<std::string_view> parts);

}  // namespace velnm::sys
