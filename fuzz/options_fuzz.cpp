// Feeds arbitrary bytes through the listings that options choose: the first
// byte picks the options, the next two where to cut the rest into three
// files, which are listed as the program lists them. The listing goes to
// /dev/null; what is checked is that no listing crashes, leaks or reads
// outside its memory on any input.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

void free_chain() {
    for (velnm::lfile* f = velnm::filep; f != nullptr;) {
        velnm::lfile* next = f->next;
        std::free(f->name);
        std::free(f);
        f = next;
    }
    velnm::filep = nullptr;
}

// Bit i of the first byte adds option i; the format takes two bits.
const char* const switches[] = {"-A", "-u", "-U", "-n", "--name-sort", "-r"};
const char* const formats[] = {"--format=bsd", "-P", "-j", "--unresolved"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/velnm-options-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::atexit(remove_dir);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    unsigned pick = data[0] | data[1] << 8;
    std::size_t body = size - 4;
    std::size_t cut1 = body * data[2] / 255;
    std::size_t cut2 = cut1 + (body - cut1) * data[3] / 255;
    const std::uint8_t* text = data + 4;
    std::size_t bounds[4] = {0, cut1, cut2, body};

    std::vector<std::string> words{"velnm"};
    for (unsigned i = 0; i < 6; ++i)
        if (pick & 1u << i) words.push_back(switches[i]);
    words.push_back(formats[pick >> 6 & 3]);
    for (int i = 0; i < 3; ++i) {
        std::string name = dir + "/f" + std::to_string(i);
        write_file(name, text + bounds[i], bounds[i + 1] - bounds[i]);
        words.push_back(name);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    velnm::main(static_cast<int>(words.size()), argv.data());
    free_chain();
    return 0;
}
