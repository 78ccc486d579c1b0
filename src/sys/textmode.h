// The text-mode translation of raw file bytes: every carriage return is
// dropped and the byte after it kept unchanged, whatever it is. The line
// read and the chunk cutter both use it, so a stream translates the same
// whether it is read block by block or cut into chunks.
#pragma once

#include <cstddef>

namespace velnm::sys {

/// The byte that ends a file read in text mode, wherever it stands.
constexpr char CTRL_Z = 0x1a;

/// Translates the `n` bytes at `in` into the `n` bytes at `out`, which
/// must not overlap them; gives the count written (at most `n`). `keep_first` says that a
/// carriage return stood just before `in`, so the first byte is kept
/// whatever it is; on return it says whether the last byte was a carriage
/// return still waiting for the byte after it.
std::size_t drop_carriage_returns(const char* in, std::size_t n, char* out, bool& keep_first);

/// Translates the `n` bytes at `text` in place, as text that begins with no
/// carriage return waiting and ends at the end of its stream (a carriage
/// return there is dropped); gives the count of bytes of text left.
std::size_t drop_carriage_returns_in_place(char* text, std::size_t n);

}  // namespace velnm::sys
