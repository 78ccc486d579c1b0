/*
 * Moves whole files between disk and strings through binary streams; read_file turns the empty
 * result of read_file_if_any into an exception, and the pointer form of write_file forwards to the
 * string_view one.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velnm::testing {

std::optional<std::string> read_file_if_any(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_file(const std::string& path) {
    std::optional<std::string> text = read_file_if_any(path);
    if (!text) throw std::runtime_error("cannot open " + path);
    return *text;
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the test below also sees a write that fails only then.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const void* data, std::size_t n) {
    write_file(path, std::string_view(static_cast<const char*>(data), n));
}

}  // namespace velnm::testing
