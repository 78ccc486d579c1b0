// Reading a pipe in pieces that can each be listed on their own: the bytes
// come in order, and each piece ends at a cut (cuts.h); what follows the
// last cut is carried to the next piece. What has come is listed without
// waiting for more when no more is waiting, so that a slow producer's lines
// show as they come.
#pragma once

#include <cstddef>

#include "sys/textfile.h"

namespace velnm::parallel {

/// Bytes a piece may hold beyond the piece size: room for the longest
/// stretch without a line feed that still holds no whole line piece.
constexpr std::size_t STREAM_SLACK = 256;

struct stream_reader {
    sys::textfile* f;       // read raw: the bytes peeked at when it was opened come first
    std::size_t size;       // raw bytes a piece takes, STREAM_SLACK more at most
    char* carry;            // size + STREAM_SLACK bytes: what followed the last cut
    std::size_t carried;
    long long offset;       // of the next piece in the stream
    bool ended;             // nothing more to read: the end, a Ctrl-Z or a failed read
    bool failed;            // a read failed
};

/// Puts the next piece of the stream into `buf` (size + STREAM_SLACK
/// bytes); gives its length, 0 once the stream has no more.
std::size_t next_stream_piece(stream_reader& r, char* buf);

}  // namespace velnm::parallel
