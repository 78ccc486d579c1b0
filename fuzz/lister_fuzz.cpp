// Feeds arbitrary bytes through the whole lister: the bytes are cut into one
// to three files, which are read in text mode, scanned and listed exactly as
// the program does. The listing goes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velnm.h"

namespace {

std::string dir;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put <= 0) std::abort();
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    ::close(fd);
}

void remove_dir() {
    for (int i = 0; i < 3; ++i) ::unlink((dir + "/f" + std::to_string(i)).c_str());
    ::rmdir(dir.c_str());
}

}  // namespace

// The program never gives back the records of its command line; between
// runs the harness does, so that memory stays flat.
void free_chain() {
    for (velnm::lfile* f = velnm::filep; f != nullptr;) {
        velnm::lfile* next = f->next;
        std::free(f->name);
        std::free(f);
        f = next;
    }
    velnm::filep = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/velnm-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::atexit(remove_dir);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses how many files, the next two where to cut.
    if (size < 3) return 0;
    int files = data[0] % 3 + 1;
    std::size_t body = size - 3;
    std::size_t cut1 = files > 1 ? body * data[1] / 255 : body;
    std::size_t cut2 = files > 2 ? cut1 + (body - cut1) * data[2] / 255 : body;
    const std::uint8_t* text = data + 3;
    std::size_t bounds[4] = {0, cut1, cut2, body};

    std::string names[3];
    char* argv[5] = {const_cast<char*>("velnm")};
    for (int i = 0; i < files; ++i) {
        names[i] = dir + "/f" + std::to_string(i);
        std::size_t end = i == files - 1 ? body : bounds[i + 1];
        write_file(names[i], text + bounds[i], end - bounds[i]);
        argv[i + 1] = names[i].data();
    }
    argv[files + 1] = nullptr;
    velnm::main(files + 1, argv);
    free_chain();
    return 0;
}
