// Where the text of an input may be cut so that each piece can be listed on
// its own, from an unknown state: after a line feed (which always leaves the
// carriage-return rule with nothing waiting), or, inside a line longer than
// a piece, after a whole piece of 127 bytes of text.
#pragma once

#include <cstddef>

namespace velnm::parallel {

/// The bytes up to and with the last line feed of raw[0..n); 0 when none.
std::size_t through_last_line_feed(const char* raw, std::size_t n);
/// Where the raw bytes `raw[0..n)`, which begin a line piece and hold no
/// line feed, may be cut: after the last whole piece; 0 when there is none.
std::size_t cut_after_last_piece(const char* raw, std::size_t n);

/// A regular file is cut into shares of `size` bytes without reading it in
/// order: share k holds the lines that begin in bytes k * size to
/// (k + 1) * size - 1, that is, from after the first line feed at or after
/// byte k * size - 1 (the file's start for share 0) to the first line feed
/// at or after byte (k + 1) * size - 1.
struct shares_read {
    long long from;         // the file offset of buf[0]
    const char* buf;        // the bytes read
    std::size_t n;
    bool at_end;            // the file ended within them
};
/// Where a run of shares [first_byte, end_byte) lies in what was read: its
/// lines are buf[begin..end). False when the bytes read do not tell: more
/// must be read (`more`), or the file ended before the run's end (`shrank`).
struct shares_placed {
    std::size_t begin;
    std::size_t end;
    bool found;
    bool shrank;
};
shares_placed place_shares(const shares_read& r, long long first_byte, long long end_byte, bool last);
/// The end of the share holding the line that begins at buf[pos] (the
/// byte after its line feed), within [pos, limit].
std::size_t share_end_of_line_at(const shares_read& r, std::size_t pos, std::size_t limit, long long share_size);

/// Drops what follows the first Ctrl-Z of text[0..n), which ends the text;
/// gives the bytes left.
std::size_t before_ctrl_z(const char* text, std::size_t n);

}  // namespace velnm::parallel
