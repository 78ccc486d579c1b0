// Whole files read and written at once, for tests, benchmarks and fuzz
// targets: bytes as they are, with no line-end translation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velnm::testing {

/// The whole content of `path`, or nothing when it cannot be opened.
std::optional<std::string> read_file_if_any(const std::string& path);

/// The whole content of `path`; throws std::runtime_error when it cannot be
/// opened.
std::string read_file(const std::string& path);

/// Writes `content` to `path`, replacing what it held; throws
/// std::runtime_error when it cannot be written.
void write_file(const std::string& path, std::string_view content);
void write_file(const std::string& path, const void* data, std::size_t n);

}  // namespace velnm::testing
