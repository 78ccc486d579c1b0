// The line reader, which turns the chain of input files into one stream of
// lines in `ib` (an archive read as its members, each as an input of its
// own), and the scanner, which takes the current line apart at `ip`.
#include <string>
#include <utility>

#include "archive.h"
#include "sys/out.h"
#include "sys/platform.h"
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {

// Each thread's own; the scan position is set to the line's start before
// each line is read, so it starts out null and needs no start-up code.
constinit thread_local char ib[NINPUT] = {};
constinit thread_local char* ip = nullptr;
lfile* filep = nullptr;
lfile* cfp = nullptr;

namespace {

sys::textfile* sfp = nullptr;  // the stream that lines are read from, if any
sys::textfile* opened_first = nullptr;  // what the next input is read through, opened already

// The archive being read, when the input of the chain is one: its stream,
// the walk over its headers and the member being read. A stored member is
// read from the archive's own stream (sfp is then afp), a thin member from
// its own file.
struct {
    sys::textfile* afp = nullptr;
    archive_walk walk;
    archive_member member;
    std::string name;  // the member's ARCHIVE(MEMBER), once asked for
    bool named = false;
} ar;

unsigned long archives = 0;  // inputs of the chain read as archives

constexpr int BLANK = ' ';
constexpr int TAB = '\t';
constexpr int COMMENT = ';';

// The next line of the open input into ib; false at its end.
[[gnu::always_inline]] inline bool read_line() { return read_line_from(sfp); }

// Closes the input just read to its end; a read that failed ends the
// program. The archive stays open when a stored member of it was read.
void close_input() {
    bool failed = sys::terror(sfp);
    if (sfp == ar.afp) {
        if (failed) cannot("read", cfp->name);
        member_read(ar.walk, sys::tlimit_taken(sfp));
        sfp = nullptr;
        return;
    }
    sys::tclose(sfp);
    sfp = nullptr;
    if (failed) cannot("read", input_name());
}

// Whether the file just opened is an archive, told by its first bytes; an
// archive is then read member by member. Peeking stops as soon as the bytes
// cannot begin a signature, so a terminal is not kept waiting.
bool opens_archive() {
    std::size_t n;
    const char* head = sys::tpeek(sfp, ARCHIVE_SIGNATURE_SIZE, may_begin_archive, &n);
    archive_kind kind = archive_kind_of(head, n);
    if (kind == archive_kind::none) return false;
    sys::tskip_raw(sfp, ARCHIVE_SIGNATURE_SIZE);
    ar.afp = sfp;
    sfp = nullptr;
    ar.walk = start_walk(kind, cfp->name, stream_source(ar.afp), ar.afp->size >= 0 ? ar.afp->size : -1);
    ++archives;
    return true;
}

// Opens the next member of the archive; false after its last one.
bool open_member() {
    ar.named = false;
    switch (next_member(ar.walk, ar.member)) {
    case archive_step::member: break;
    case archive_step::end: return false;
    case archive_step::damaged: bad_archive(cfp->name);
    case archive_step::read_failed: cannot("read", cfp->name);
    }
    if (!ar.member.thin) {
        sys::tlimit(ar.afp, ar.member.size);
        sfp = ar.afp;
    } else if ((sfp = sys::topen(ar.member.path.c_str(), false)) == nullptr) {
        cannot("open", input_name());
    }
    return true;
}

void close_archive() {
    sys::tclose(ar.afp);
    ar.afp = nullptr;
    ar.named = false;
    std::string().swap(ar.name);
}

// Opens the next input: the next member of the archive being read, or the
// next file of the chain; false at the end of the chain. Called once an
// input, it stays out of the loops that inline the line read.
[[gnu::noinline]] bool open_next() {
    while (true) {
        if (ar.afp != nullptr) {
            if (open_member()) return true;
            close_archive();
        }
        cfp = cfp == nullptr ? filep : cfp->next;
        if (cfp == nullptr) return false;
        sfp = opened_first != nullptr ? std::exchange(opened_first, nullptr) : afile(cfp->name, nullptr, 0);
        if (!opens_archive()) return true;
    }
}

// The first line of the next input of the chain that has one: 2, or 0 once
// the chain is used up. Inputs without a line are passed over.
int first_line_of_next_file() {
    while (open_next()) {
        if (read_line()) return 2;
        close_input();
    }
    return 0;
}

}  // namespace

[[gnu::noinline]] const char* input_name() {
    if (ar.afp == nullptr) return cfp->name;
    // One name at a time: a run of many members keeps none of the names
    // of those it has read.
    if (!ar.named) {
        ar.name = archive_member_name(cfp->name, ar.member.name);
        ar.named = true;
    }
    return ar.name.c_str();
}

bool input_is_member() { return ar.afp != nullptr; }

unsigned long archives_opened() { return archives; }

sys::textfile* line_stream() { return sfp; }

[[gnu::cold]] void read_input_alone(const char* name, sys::textfile* opened, line_handler each) {
    lfile one{const_cast<char*>(name), nullptr};
    lfile* const chain = filep;
    filep = &one;
    cfp = nullptr;
    opened_first = opened;
    while (int got = getline()) each.line(each.ctx, got == 2, got == 2 ? input_name() : nullptr);
    filep = chain;
}

[[gnu::cold]] void read_text_at(sys::shared_file file, long long offset, long long limit, const char* failing,
                                line_handler each) {
    sys::textfile* f = sys::tadopt_shared(file);
    if (f == nullptr) cannot("read", failing);
    if (sys::tseek(f, offset)) {
        if (limit >= 0) sys::tlimit(f, limit);
        while (read_line_from(f)) each.line(each.ctx, false, nullptr);
    }
    bool failed = sys::terror(f);
    sys::tclose(f);
    if (failed) cannot("read", failing);
}

int getline() {
    // Kept small for the common case, a further line of the open input.
    if (sfp != nullptr) {
        if (read_line()) return 1;
        close_input();
    }
    return first_line_of_next_file();
}

int get() {
    int c = static_cast<signed char>(*ip);
    if (c != 0) ++ip;
    return c;
}

void unget(int c) {
    if (c != 0) --ip;
}

int getnb() {
    int c;
    while ((c = get()) == BLANK || c == TAB) {
    }
    return c;
}

void getid(char* id, int c) {
    if (c < 0) c = getnb();
    int n = 0;
    id[n++] = static_cast<char>(c);
    while (is_name_char(c = get()))
        if (n < NCPS) id[n++] = static_cast<char>(c);
    unget(c);
    while (n < NCPS) id[n++] = '\0';
}

void getfid(char* fid, int c) {
    if (c < 0) c = getnb();
    int n = 0;
    for (; is_name_char(c) || c == '.'; c = get())
        if (n < FILSPC - 1) fid[n++] = static_cast<char>(c);
    unget(c);
    while (n < FILSPC) fid[n++] = '\0';
}

void skip(int c) {
    if (c < 0) getnb();
    while (is_name_char(c = get())) {
    }
    unget(c);
}

int more() {
    int c = getnb();
    unget(c);
    return c != 0 && c != COMMENT ? 1 : 0;
}

int endline() {
    int c = getnb();
    return c == COMMENT ? 0 : c;
}

}  // namespace velnm
