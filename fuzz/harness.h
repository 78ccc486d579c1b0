// What the fuzz targets that run the program in their own process share:
// writing the input files and reading a listing back, and giving back the
// program's chain of input files between runs, so that memory stays flat.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "velnm.h"

namespace fuzz_harness {

/// A new, empty folder under /tmp whose name begins with `prefix`.
inline std::string make_scratch_dir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
}

/// Writes the `n` bytes at `data` to `path`, replacing what it held.
inline void write_file(const std::string& path, const void* data, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put <= 0) std::abort();
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    ::close(fd);
}

inline void write_file(const std::string& path, const std::string& data) {
    write_file(path, data.data(), data.size());
}

/// The whole content of `path`.
inline std::string read_file(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    char buf[65536];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

/// Gives back the records of the command line, which the program itself
/// never frees, and forgets the chain.
inline void free_chain() {
    for (velnm::lfile* f = velnm::filep; f != nullptr;) {
        velnm::lfile* next = f->next;
        std::free(f->name);
        std::free(f);
        f = next;
    }
    velnm::filep = nullptr;
}

}  // namespace fuzz_harness
