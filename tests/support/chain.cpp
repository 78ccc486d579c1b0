/*
 * Walks the list from the global filep, saving each next pointer before freeing its record.
 */
#include "support/chain.h"

#include <cstdlib>

#include "velnm.h"

namespace velnm::testing {

void free_chain() {
    for (lfile* f = filep; f != nullptr;) {
        lfile* next = f->next;
        std::free(f->name);
        std::free(f);
        f = next;
    }
    filep = nullptr;
}

}  // namespace velnm::testing
