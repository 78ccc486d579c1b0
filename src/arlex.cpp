// The line reader, which turns the chain of input files into one stream of
// lines in `ib`, and the scanner, which takes the current line apart at `ip`.
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {

char ib[NINPUT];
char* ip = ib;
lfile* filep = nullptr;
lfile* cfp = nullptr;

namespace {

sys::textfile* sfp = nullptr;  // the open input file, if any

constexpr int BLANK = ' ';
constexpr int TAB = '\t';
constexpr int COMMENT = ';';

}  // namespace

int getline() {
    int result = 1;
    for (;;) {
        if (sfp != nullptr) {
            bool newline;
            int n = sys::tgets(ib, NINPUT, sfp, &newline);
            if (n > 0) {
                // A zero byte before the line feed hides the rest of the
                // line; removing the line feed behind it changes nothing.
                if (newline) ib[n - 1] = '\0';
                return result;
            }
            bool failed = sys::terror(sfp);
            sys::tclose(sfp);
            sfp = nullptr;
            if (failed) cannot("read", cfp->name);
        }
        cfp = cfp == nullptr ? filep : cfp->next;
        if (cfp == nullptr) return 0;
        sfp = afile(cfp->name, nullptr, 0);
        result = 2;
    }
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
