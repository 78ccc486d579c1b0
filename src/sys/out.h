// Standard output and standard error as the lister needs them: the listing
// is buffered (whole lines on a terminal, large blocks otherwise) and every
// failed write is reported; each error message is one write, preceded by
// whatever listing is still buffered so that both appear in program order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace velnm::sys {

/// The longest piece that out_reserve hands out.
constexpr std::size_t OUT_RESERVE_MAX = 4096;

/// Room for `n` bytes (at most OUT_RESERVE_MAX) at the end of the standard
/// output buffer; fill it and hand the end over to out_commit.
char* out_reserve(std::size_t n);
/// Takes the bytes written since out_reserve, up to `end`, into the listing.
void out_commit(char* end);
/// Appends `n` bytes of any length to the listing.
void out_write(const char* data, std::size_t n);
/// Bytes that lie apart in memory, appended in order.
struct out_part;
/// Appends the `n` parts (at most 1024) to the listing; many bytes go out
/// as they lie, without a copy.
void out_write_parts(const out_part* parts, int n);
/// Writes out what the listing buffer holds; a failed write ends the program
/// with "Error: cannot write standard output.\n" and status 1.
void out_flush();
/// Writes the pieces to standard error in one write, after the listing.
void err_write(std::initializer_list<std::string_view> parts);
/// Writes out the listing and ends the program with `status` (1 instead
/// when the listing could not be written).
[[noreturn]] void exit_program(int status);

}  // namespace velnm::sys
