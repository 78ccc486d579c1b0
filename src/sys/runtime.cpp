// The few pieces of the C++ runtime the program calls, made here: memory
// that runs out ends the program with the message, on whatever thread,
// and the library's other error paths stop it. Nothing in the program
// unwinds, so a program linked with these takes nothing of the runtime's
// exceptions, and starts without loading the runtime at all.
#include <cstdlib>
#include <new>

#include "velnm.h"

namespace {

void* allocated(std::size_t n) {
    void* p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr) velnm::out_of_space();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocated(n); }
void* operator new[](std::size_t n) { return allocated(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// What the library's containers and strings call where they would throw:
// a size past what memory can hold is memory run out; the rest are faults.
namespace std {
void __throw_bad_alloc() { velnm::out_of_space(); }
void __throw_bad_array_new_length() { velnm::out_of_space(); }
void __throw_length_error(const char*) { velnm::out_of_space(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_system_error(int) { std::abort(); }
}  // namespace std
