#include "flat_array.h"

#include <new>

namespace velnm::flat_array_detail {

void* grow(void* data, std::size_t& capacity, std::size_t size) {
    std::size_t more = capacity < 1024 ? 1024 : 2 * capacity;
    if (more > static_cast<std::size_t>(-1) / 2 / size) throw std::bad_alloc();
    void* p = std::realloc(data, more * size);
    if (p == nullptr) throw std::bad_alloc();
    capacity = more;
    return p;
}

}  // namespace velnm::flat_array_detail
