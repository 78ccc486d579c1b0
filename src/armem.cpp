// Allocation and input-file records. Memory is taken only while the command
// line is recorded and is never given back.
#include <cstdlib>
#include <cstring>

#include "sys/out.h"
#include "velnm.h"

namespace velnm {

void out_of_space() {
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

}  // namespace velnm
