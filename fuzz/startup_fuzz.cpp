// Feeds arbitrary bytes to the start-up's cutting of a response file into
// words, and checks what every cut must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sys/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const velnm::sys::word& w : velnm::sys::split_words(text)) {
        total += w.text.size();
        // An empty word can only come from quotes.
        if (w.text.empty() && !w.quoted) std::abort();
        (void)velnm::sys::has_wildcard(w);
    }
    // Quotes and escapes are removed, nothing is added.
    if (total > size) std::abort();
    return 0;
}
