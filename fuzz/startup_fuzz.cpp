// Feeds arbitrary bytes to the start-up's reading of a response file (its
// byte-order mark, then the cutting into words), and checks what every
// reading must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sys/startup.h"

namespace {

// True when `s` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = velnm::sys::response_text(std::string(bytes));
    // A UTF-16 file becomes well-formed UTF-8, at most three bytes for every
    // two; anything else loses at most the UTF-8 mark.
    bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (utf16 && (!valid_utf8(text) || text.size() > size / 2 * 3 + 3)) std::abort();
    if (!utf16 && text != bytes && (!bytes.starts_with("\xEF\xBB\xBF") || text != bytes.substr(3))) std::abort();

    std::size_t total = 0;
    for (const velnm::sys::word& w : velnm::sys::split_words(text)) {
        total += w.text.size();
        // An empty word can only come from quotes.
        if (w.text.empty() && !w.quoted) std::abort();
        (void)velnm::sys::has_wildcard(w);
    }
    // Quotes and escapes are removed, nothing is added.
    if (total > text.size()) std::abort();
    return 0;
}
