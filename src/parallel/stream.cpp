#include "parallel/stream.h"

#include <cstring>

#include "parallel/cuts.h"
#include "sys/textmode.h"

namespace velnm::parallel {

namespace {


// Where the raw bytes may be cut: after the last line feed, or after the
// last whole piece, or, once the stream has ended, at their end.
std::size_t cut_point(const stream_reader& r, const char* raw, std::size_t n) {
    if (r.ended) return n;
    if (std::size_t cut = through_last_line_feed(raw, n); cut != 0) return cut;
    return cut_after_last_piece(raw, n);
}

// Reads once after the `have` bytes of buf; the stream ends at its first
// Ctrl-Z, as the line read ends it.
std::size_t read_more(stream_reader& r, char* buf, std::size_t have, std::size_t room) {
    std::size_t got = sys::tread_raw(r.f, buf + have, room - have);
    if (got == 0) {
        r.ended = true;
        r.failed = sys::terror(r.f);
        return have;
    }
    auto n = static_cast<std::size_t>(got);
    if (const void* z = std::memchr(buf + have, sys::CTRL_Z, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - (buf + have));
        r.ended = true;
    }
    return have + n;
}

}  // namespace

std::size_t next_stream_piece(stream_reader& r, char* buf) {
    std::memcpy(buf, r.carry, r.carried);
    std::size_t have = r.carried, room = r.size + STREAM_SLACK;
    std::size_t cut = 0;
    while (!r.ended && have < room) {
        have = read_more(r, buf, have, room);
        if (r.ended || have == room) break;
        // Nothing more waiting: what has come is listed now, if it holds a
        // whole line or piece.
        if (!sys::twaiting(r.f) && (cut = cut_point(r, buf, have)) != 0) break;
    }
    if (have == 0) return 0;
    cut = cut_point(r, buf, have);
    if (cut == 0) cut = have;  // a full piece size without a line feed: a piece of 127 is in it
    r.carried = have - cut;
    std::memcpy(r.carry, buf + cut, r.carried);
    r.offset += static_cast<long long>(cut);
    return cut;
}

}  // namespace velnm::parallel
