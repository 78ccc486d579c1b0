// The POSIX side of the platform: file descriptors used as they are, since
// this system's line end is the line feed alone.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "sys/platform.h"
#include "sys/startup.h"

namespace velnm::sys {

namespace {

// The size of the file open on `fd` as raw_open_read gives it; false for a
// directory or when the system cannot tell.
bool size_of(int fd, long long* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (size != nullptr)
        *size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size)
                : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? -1
                                                                : -2;
    return true;
}

}  // namespace

int raw_open_read(const char* path, long long* size) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A directory opens here but cannot be read as a file.
    if (!size_of(fd, size)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int raw_open_stdin(long long* size) {
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    long long got = -1;
    if (!size_of(fd, &got)) {
        ::close(fd);
        return -1;
    }
    // A regular file is read in order from where it stands, as a pipe.
    if (size != nullptr) *size = got >= 0 ? -1 : got;
    return fd;
}

int raw_open_create(const char* path) {
    int fd;
    do fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

long raw_read(int fd, char* buf, std::size_t n) {
    ssize_t got;
    do got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
}

bool raw_write(int fd, const char* buf, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, buf, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buf += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

void raw_close(int fd) { ::close(fd); }

int raw_dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

long raw_read_at(int fd, char* buf, std::size_t n, long long offset) {
    ssize_t got;
    do got = ::pread(fd, buf, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

bool raw_seek(int fd, long long offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }

void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int available_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

long long raw_path_size(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return -3;
    if (S_ISREG(st.st_mode)) return static_cast<long long>(st.st_size);
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? -1 : -2;
}

bool raw_input_waiting(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    int got;
    do got = ::poll(&p, 1, 0);
    while (got < 0 && errno == EINTR);
    return got != 0;  // an error counts as waiting: the read then tells
}

void enlarge_input_pipe(int fd) {
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // a refusal changes nothing
#else
    (void)fd;
#endif
}

namespace {

struct thread_start {
    void (*run)(void*);
    void* arg;
    bool kept;  // one of kept_starts, never freed
};

// Where a new thread finds what to run. A thread that freed a start of its
// own would have the allocator set up an arena for it for that one free (a
// mapping and its page faults, in every worker): the first threads take
// theirs from this table, which nothing frees; the others from the heap.
constexpr int KEPT_STARTS = 128;
thread_start kept_starts[KEPT_STARTS];
std::atomic<int> kept_taken{0};

thread_start* new_start(void (*run)(void*), void* arg) {
    int i = kept_taken.fetch_add(1, std::memory_order_relaxed);
    if (i < KEPT_STARTS) {
        kept_starts[i] = {run, arg, true};
        return &kept_starts[i];
    }
    return new (std::nothrow) thread_start{run, arg, false};
}

void give_back(thread_start* s) {
    if (!s->kept) delete s;
}

void* thread_main(void* p) {
    auto* given = static_cast<thread_start*>(p);
    thread_start start = *given;
    give_back(given);
    start.run(start.arg);
    return nullptr;
}

}  // namespace

bool start_thread(void (*run)(void*), void* arg) {
    thread_start* start = new_start(run, arg);
    if (start == nullptr) return false;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) {
        give_back(start);
        return false;
    }
    ::pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    bool started = ::pthread_create(&id, &attr, thread_main, start) == 0;
    ::pthread_attr_destroy(&attr);
    if (!started) give_back(start);
    return started;
}

long long address_space_limit() {
    struct rlimit r;
    if (::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long long>(r.rlim_cur);
}

long long open_files_limit() {
    struct rlimit r;
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long long>(r.rlim_cur);
}

// "/?" is a path like any other.
const char* const SYSTEM_HELP_WORD = nullptr;

const char* const PATH_SEPARATORS = "/";
const bool WILDCARDS_FOLD_CASE = false;

// A leading "/" is a separator like any other for the wildcard code.
std::size_t path_root_length(std::string_view) { return 0; }

// "/dev/stdin" and a descriptor's name under /dev/fd or /proc/self/fd.
bool names_open_descriptor(std::string_view path) {
    if (path == "/dev/stdin") return true;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder) || path.size() == folder.size()) continue;
        std::string_view n = path.substr(folder.size());
        return n.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

std::vector<dir_entry> list_directory(const std::string& dir) {
    std::vector<dir_entry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return entries;
    while (const struct dirent* e = ::readdir(d)) entries.push_back({e->d_name, false});
    ::closedir(d);
    return entries;
}

bool path_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

std::vector<word> command_words(int argc, char** argv) {
    std::vector<word> words;
    for (int i = 0; i < argc; ++i) words.push_back({argv[i], true});
    return words;
}

void protect_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only on descriptor 1, so that writing the listing fails.
        int got = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void enlarge_stdout_pipe() {
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);  // a refusal changes nothing
#endif
}

bool write_stdout(const char* buf, std::size_t n) {
    return raw_write(STDOUT_FILENO, buf, n);
}

namespace {

// Writes all of vec[0..n) to `fd`, the first part in one call where it
// can; a short write goes on from the first byte not written.
bool write_vector(int fd, struct iovec* vec, int n) {
    for (int first = 0; first < n;) {
        ssize_t put = ::writev(fd, vec + first, n - first);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        auto done = static_cast<std::size_t>(put);
        while (first < n && done >= vec[first].iov_len) done -= vec[first++].iov_len;
        if (first < n) {
            vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + done;
            vec[first].iov_len -= done;
        }
    }
    return true;
}

}  // namespace

bool write_stdout_parts(const out_part* parts, int n) {
    struct iovec vec[OUT_PARTS_MAX];
    for (int i = 0; i < n; ++i) vec[i] = {const_cast<char*>(parts[i].data), parts[i].len};
    return write_vector(STDOUT_FILENO, vec, n);
}

void write_stderr(std::initializer_list<std::string_view> parts) {
    constexpr int max_parts = 8;
    struct iovec iov[max_parts];
    int count = 0;
    for (std::string_view part : parts) {
        if (count == max_parts) break;
        iov[count].iov_base = const_cast<char*>(part.data());
        iov[count].iov_len = part.size();
        ++count;
    }
    // One call keeps the message whole; a short write is finished rather
    // than lost.
    write_vector(STDERR_FILENO, iov, count);
}

}  // namespace velnm::sys
