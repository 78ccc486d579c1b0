/*
 * Feeds each input line to the lister, telling a file's start before its record.
 */
#include "collecting.h"

namespace velnm {

void list_collecting(lister_state& s, collecting_listing& out) {
    while (int got = getline()) {
        if (got == 2) out.file_start(input_name());
        list_record(s, out);
    }
}

}  // namespace velnm
