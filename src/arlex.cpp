// The line reader, which turns the chain of input files into one stream of
// lines in `ib`, and the scanner, which takes the current line apart at `ip`.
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

sys::textfile* sfp = nullptr;  // the open input file, if any

constexpr int BLANK = ' ';
constexpr int TAB = '\t';
constexpr int COMMENT = ';';

// Puts the next line of the open file into ib, without its line feed;
// false at the end of the file. A zero byte before the line feed hides the
// rest of the line, so removing the line feed behind it changes nothing.
[[gnu::always_inline]] inline bool read_line() {
    bool newline;
    int n = sys::tgets(ib, NINPUT, sfp, &newline);
    if (n == 0) return false;
    if (newline) ib[n - 1] = '\0';
    return true;
}

// Closes the file just read to its end; a read that failed ends the program.
void close_input() {
    bool failed = sys::terror(sfp);
    sys::tclose(sfp);
    sfp = nullptr;
    if (failed) cannot("read", cfp->name);
}

// Opens the next file of the chain; false at the end of the chain.
bool open_next() {
    cfp = cfp == nullptr ? filep : cfp->next;
    if (cfp == nullptr) return false;
    sfp = afile(cfp->name, nullptr, 0);
    return true;
}

// The first line of the next file of the chain that has one: 2, or 0 once
// the chain is used up. Files without a line are passed over.
int first_line_of_next_file() {
    while (open_next()) {
        if (read_line()) return 2;
        close_input();
    }
    return 0;
}

}  // namespace

int getline() {
    // Kept small for the common case, a further line of the open file.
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
