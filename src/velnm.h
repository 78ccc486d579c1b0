// What the source files of the lister share: the input-file chain, the
// current line and scan position, the character classes, and the procedures
// that cross from one source file to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sys/textfile.h"

namespace velnm {

/// One input file: its name as given on the command line, and the next one.
struct lfile {
    char* name;
    lfile* next;
};

/// Character-class bits of `ctype`. Only CT_LETTER and CT_DIGIT decide
/// anything; the other bits are carried for completeness.
enum : unsigned char {
    CT_LETTER = 0x01,
    CT_DIGIT = 0x02,
    CT_OPERATOR = 0x04,
    CT_BIN = 0x08,
    CT_OCT = 0x10,
    CT_DEC = 0x20,
    CT_HEX = 0x40,
    CT_ILLEGAL = 0x80,
};

/// Size of the line buffer: 127 bytes of text and a terminating zero.
constexpr int NINPUT = 128;
/// Size of an identifier field filled by getid.
constexpr int NCPS = 32;
/// Size of a file-name field filled by getfid.
constexpr int FILSPC = 255;

/// What the lister carries from one line to the next and from file to file:
/// a record that lacks a part takes it from here. Area and symbol names are
/// kept whole (a line bounds them); the heading holds what getid stores.
struct lister_state {
    char headname[NCPS];
    char areaname[NINPUT];
    char symname[NINPUT];
    std::size_t symlen;  // the length of symname, stored with it
    std::uint32_t value;
    char defchar;
    // The letter of a symbol defined in the current area; found again after
    // each area record rather than for each of the many symbols in the area.
    char area_letter;
    // A worker of the parallel listing starts each segment from an unknown
    // state: the FIELD_ bits (lister.h) of the fields no line of the segment
    // has set yet; 0 in one thread, which knows them all.
    unsigned unknown;
};

/// The last heading as it is shown: at most the 32 bytes the field holds.
inline std::string_view heading_of(const lister_state& s) { return {s.headname, strnlen(s.headname, NCPS)}; }

extern const unsigned char ctype[128];

// The current line and the scan position: each thread that lists has its own.
extern constinit thread_local char ib[NINPUT];
extern constinit thread_local char* ip;
extern lfile* filep;
extern lfile* cfp;

/// True when `c` may stand inside a name: a letter (with $ . _) or a digit.
/// Characters outside 0..127 have no class.
inline bool is_name_char(int c) {
    return c >= 0 && c < 128 && (ctype[c] & (CT_LETTER | CT_DIGIT)) != 0;
}

// armem
/// Writes "Error: out of space!\n" and ends the program with status 1.
/// The errors that end the program are called from many places and almost
/// never: each is one call, out of the way of the code around it.
[[noreturn, gnu::cold, gnu::noinline]] void out_of_space();
/// `n` zero bytes that are never given back; ends the program when memory
/// is exhausted.
void* new_(std::size_t n);
/// A fresh record holding its own copy of `name`, with no next record.
lfile* new_lfile(const char* name);
/// A copy of `name` with a zero byte after it, kept to the end of the run.
const char* keep_name(std::string_view name);

// nmmain
/// The lister's entry point, called once by the start-up.
int main(int argc, char** argv);
/// Opens `fn` (with "." and `ft` joined on when `ft` is not null) for
/// reading, or for creating when `wf` is non-zero; ends the program with a
/// message when that fails.
sys::textfile* afile(const char* fn, const char* ft, int wf);
/// Writes "Error: cannot VERB NAME.\n" and ends the program with status 1.
[[noreturn, gnu::cold, gnu::noinline]] void cannot(const char* verb, const char* name);
/// Writes "Error: bad archive NAME.\n" and ends the program with status 1.
[[noreturn, gnu::cold, gnu::noinline]] void bad_archive(const char* name);

/// The bytes of a piece of a large file for the parallel listing, unless
/// one is chosen.
constexpr std::size_t DEFAULT_CHUNK_SIZE = 1 << 20;

// arlex
/// Puts the next line of the chain into `ib`: 0 at the end of the chain,
/// 1 for a further line of the open input, 2 for the first line of an
/// input. An archive's members are inputs of their own, in its place.
int getline();
/// Puts the next line of `f` into ib, without its line feed; false at its
/// end. A zero byte before the line feed hides the rest of the line, so
/// removing the line feed behind it changes nothing.
[[gnu::always_inline]] inline bool read_line_from(sys::textfile* f) {
    bool newline;
    int n = sys::tgets(ib, NINPUT, f, &newline);
    if (n == 0) return false;
    if (newline) ib[n - 1] = '\0';
    return true;
}
/// The stream that the lines of the open input come from, or null; the
/// lines held in its block after the one getline gave may be taken from
/// there before the next call.
sys::textfile* line_stream();
/// What a reader's service tells of each line it puts in ib: `first` for
/// the first line of an input (a file, or a member of an archive), named
/// `name` as input_name names it.
struct line_handler {
    void* ctx;
    void (*line)(void* ctx, bool first, const char* name);
};
/// Reads the input named `name` alone from its start, as getline reads it
/// in the chain (an archive member by member), through `opened` when it is
/// not null (a stream it is open as already, perhaps peeked at), and tells
/// `each` of every line; the chain getline reads is left as it was. Errors
/// end the program as getline's do.
void read_input_alone(const char* name, sys::textfile* opened, line_handler each);
/// Reads the text of `f` from `offset` on, `limit` bytes of it (-1: to
/// its end), as the line reader reads a file, and tells `each` of every
/// line; a read that fails ends the program with the message naming
/// `failing`.
void read_text_at(sys::shared_file f, long long offset, long long limit, const char* failing, line_handler each);
/// The name of the input being read, as listings and messages show it: a
/// file's name as given, or ARCHIVE(MEMBER) for a member of an archive.
/// A member's name stays valid until the next input is opened.
const char* input_name();
/// Whether the input being read is a member of an archive.
bool input_is_member();
/// How many inputs of the chain have been read as archives so far.
unsigned long archives_opened();
/// The character at `ip` (bytes 0x80..0xFF as negative values), moving
/// past it unless it is the 0 that ends the line.
int get();
/// Steps back over the character `c` that get just gave, unless it is 0.
void unget(int c);
/// The next character that is neither a blank nor a tab.
int getnb();
/// Reads a name into the 32-byte field `id`; `c` is its first character,
/// or negative to take the first non-blank character.
void getid(char* id, int c);
/// Reads a file-name word into the 255-byte field `fid`.
void getfid(char* fid, int c);
/// Passes over a name without storing it.
void skip(int c);
/// 1 when something other than a comment is left on the line.
int more();
/// The next non-blank character, or 0 at the end of the line or a comment.
int endline();

}  // namespace velnm
