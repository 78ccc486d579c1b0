/*
 * Reallocates the storage of a flat_array and updates its capacity; the caller must store the
 * returned pointer.
 */
#include "flat_array.h"

#include "velnm.h"

namespace velnm::flat_array_detail {

void* grow(void* data, std::size_t& capacity, std::size_t size) {
    std::size_t more = capacity < 1024 ? 1024 : 2 * capacity;
    // Dividing keeps the check itself from overflowing; the bound keeps more * size, and the next
    // doubling, from wrapping.
    if (more > static_cast<std::size_t>(-1) / 2 / size) out_of_space();
    void* p = std::realloc(data, more * size);
    if (p == nullptr) out_of_space();
    capacity = more;
    return p;
}

}  // namespace velnm::flat_array_detail
