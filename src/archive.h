// Archives of object files, in the common Unix layout: the signature, then
// for each member a 60-byte header and the member's bytes, padded to an
// even length. The walk reads the headers in order and hands on, for each
// member to list, its name and where its text is; nothing else knows the
// layouts (GNU and System V with the `//` name table and `/N` names, BSD
// with `#1/N` names, and thin archives, whose members are files of their
// own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sys/platform.h"
#include "sys/textfile.h"

namespace velnm {

/// What the first bytes of an input make of it.
enum class archive_kind { none, normal, thin };
/// The length of the signature that opens an archive.
constexpr std::size_t ARCHIVE_SIGNATURE_SIZE = 8;
/// `head` holds the first `n` bytes of an input (fewer than 8 for a short
/// input): an archive's signature, or none.
archive_kind archive_kind_of(const char* head, std::size_t n);
/// Whether the first `n` bytes of an input may still begin a signature, so
/// that a reader that peeks knows when to stop.
bool may_begin_archive(const char* head, std::size_t n);

/// How a walk reads the archive: in order, from just after the signature.
struct archive_source {
    void* ctx;
    /// Up to `n` bytes: the count, 0 at the end, -1 on a failed read.
    long (*read)(void* ctx, char* buf, std::size_t n);
    /// Passes over up to `n` bytes (seeking where it can): the count
    /// passed, fewer at the end, -1 on a failed read.
    long long (*skip)(void* ctx, long long n);
};

/// A walk's source over the stream `f`, read in order from where it stands
/// (just after the signature).
archive_source stream_source(sys::textfile* f);

/// An archive's bytes in memory, taken in order from `p`.
struct memory_bytes {
    const char* p;
    std::size_t left;
};
/// A walk's source over `m`.
archive_source memory_source(memory_bytes& m);

/// An archive's bytes read at offsets of a descriptor, never at or past
/// `bound` (its size when it was opened: what is added later is not read),
/// through a window, so that a run of small members costs one read of the
/// system, not one each.
struct descriptor_bytes {
    sys::shared_file file;
    long long bound = 0;
    long long pos = 0;  // of the next byte the walk takes
    std::size_t window_size = 256 * 1024;  // bytes read at once, at most
    std::vector<char> window;
    long long window_at = 0;
    std::size_t window_len = 0;
};
/// A walk's source over `d`.
archive_source descriptor_source(descriptor_bytes& d);
/// Up to `n` bytes at `from`, read into the window, which the walk then
/// reads from: as many as the read gives before the bound, none when it
/// fails.
std::string_view read_window(descriptor_bytes& d, long long from, std::size_t n);

/// One member to list.
struct archive_member {
    std::string name;  // the member's full name: from the name table, the #1/N data, or the header
    long long offset;  // where its text begins in the archive (after a #1/N name); stored members only
    long long size;    // the bytes of text its header promises (less a #1/N name)
    bool thin;         // its text is not stored: it is the file `path`, whole
    std::string path;  // thin: the file to read, the name joined to the folder of the archive's name
    long long header_at;  // where its header begins in the archive
    long long next;       // where the next header would begin: after its stored bytes and padding
};

enum class archive_step { member, end, damaged, read_failed };

/// A walk over the members of one archive.
struct archive_walk {
    archive_kind kind;
    std::string folder;  // thin: what member paths are joined to
    archive_source src;
    long long pos;       // the archive's offset of the next byte the source gives
    long long end;       // its size when it was opened, where known (else -1): what a table may take at first
    std::string names;   // the name table (`//`), when there is one
    const std::string* shared_names;  // or one that another walk read, until this one reads its own
    bool has_names;
    int tables_read;     // name tables read by this walk
    long long rest;      // bytes of the last member's stored text not yet passed over
    bool padded;         // a padding byte follows that text
    archive_step stopped;  // member while the walk goes on; else how it ended
};

/// A walk over the archive named `archive_name` (as given: thin members'
/// paths are taken relative to its folder), read through `src`, of `end`
/// bytes where its size is known. A size a header claims costs the bytes
/// that come, never more.
archive_walk start_walk(archive_kind kind, std::string_view archive_name, archive_source src, long long end = -1);
/// Passes over what is left of the last member, the symbol tables and the
/// name table, then gives the next member to list in `m`: member, or end,
/// or why the walk cannot go on (every later call gives the same).
archive_step next_member(archive_walk& w, archive_member& m);
/// Says that the caller has read `consumed` bytes of the last member's
/// text through the source itself; the walk passes over the rest and the
/// padding byte at the next next_member.
void member_read(archive_walk& w, long long consumed);

/// Moves the name table the walk has read to `shared`, which the walk reads
/// from then on, until it reads a table of its own.
void share_names(archive_walk& w, std::string& shared);
/// Ends the walk and gives back the name table it holds (assigning a new
/// walk to it would keep the table's memory).
void end_walk(archive_walk& w);

/// Goes on from `pos`, where a header begins (or the archive ends), as if
/// the walk had just passed over everything before it.
void seat_walk(archive_walk& w, long long pos);

/// The length of a member header.
constexpr std::size_t ARCHIVE_HEADER_SIZE = 60;
/// Where in bytes[0..n), which lie at `offset` of an archive, the first
/// member header may begin (whole within them): at an even offset, with
/// its end mark, a size the walk reads, and no line feed before the end
/// mark; -1 when none does. Text seldom looks like this, but may: a header
/// found by looking for one has to be confirmed by a walk that reached it.
long long find_header(const char* bytes, std::size_t n, long long offset);

/// How a member is named in listings and messages: `ARCHIVE(MEMBER)`.
std::string archive_member_name(std::string_view archive_name, std::string_view member);
/// Puts `ARCHIVE(MEMBER)` at the end of `names`.
void append_member_name(std::string& names, std::string_view archive_name, std::string_view member);

}  // namespace velnm
