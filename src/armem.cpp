// Allocation, input-file records and the names that a report keeps to the
// end of the run. Memory is taken while the command line is recorded and
// as a report keeps names, and is never given back.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sys/out.h"
#include "velnm.h"

namespace velnm {

void out_of_space() {
    // Threads that run out at once: the first tells it and ends the
    // program, holding this to the end; the others wait for the end here.
    static std::mutex telling;
    telling.lock();
    sys::err_write({"Error: out of space!\n"});
    sys::exit_program(1);
}

void* new_(std::size_t n) {
    void* p = std::calloc(n, 1);
    if (p == nullptr) out_of_space();
    return p;
}

lfile* new_lfile(const char* name) {
    auto* lfp = static_cast<lfile*>(new_(sizeof(lfile)));
    std::size_t n = std::strlen(name) + 1;
    lfp->name = static_cast<char*>(new_(n));
    std::memcpy(lfp->name, name, n);
    return lfp;
}

namespace {

// Every block of names, the last first: all stay reachable, as a checker
// of leaks sees it, although none is given back.
struct name_block {
    name_block* before;
};
name_block* name_blocks = nullptr;

char* take_name_block(std::size_t n) {
    auto* b = static_cast<name_block*>(new_(sizeof(name_block) + n));
    b->before = name_blocks;
    name_blocks = b;
    return reinterpret_cast<char*>(b + 1);
}

}  // namespace

const char* keep_name(std::string_view name) {
    // Names share blocks, so that each costs its bytes alone.
    constexpr std::size_t block_size = 64 * 1024;
    static char* free_at = nullptr;
    static std::size_t free_left = 0;
    std::size_t n = name.size() + 1;
    char* p;
    if (n > block_size / 4) {
        p = take_name_block(n);
    } else {
        if (n > free_left) {
            free_at = take_name_block(block_size);
            free_left = block_size;
        }
        p = free_at;
        free_at += n;
        free_left -= n;
    }
    std::memcpy(p, name.data(), name.size());
    p[name.size()] = '\0';
    return p;
}

}  // namespace velnm
