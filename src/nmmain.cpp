// The driver and the lister: main takes the command line into a chain of
// input files, and dump lists every symbol and heading record of the chain.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "sys/out.h"
#include "sys/pattern.h"
#include "sys/textfile.h"
#include "velnm.h"

namespace velnm {

namespace {

constexpr const char* VERSION = VELNM_VERSION;

const char* const usetxt[] = {
    "Usage: objfile...",
    nullptr,
};

[[noreturn]] void usage() {
    std::string text = std::string("Velmor Object file Lister ") + VERSION + "\n\n";
    for (const char* const* dp = usetxt; *dp != nullptr; ++dp) text += std::string(*dp) + "\n";
    sys::err_write({text});
    sys::exit_program(1);
}

// The lister's fields, kept from line to line and from file to file. Area
// and symbol names are kept whole: a line bounds them.
char headname[NCPS];
char areaname[NINPUT];
char symname[NINPUT];
std::size_t symlen;  // the length of symname, stored with it
std::uint32_t value;
char defchar;

// The two lower-case hexadecimal digits of every byte value, in order.
constexpr auto hexpairs = [] {
    std::array<char, 512> t{};
    constexpr char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        t[2 * b] = digits[b >> 4];
        t[2 * b + 1] = digits[b & 0xf];
    }
    return t;
}();

// The letter of a symbol defined in the current area; found again after
// each area record rather than for each of the many symbols in the area.
char area_letter = '?';

// True when the zero-terminated `name` is `literal`: its bytes and its
// terminating zero compared at once.
template <std::size_t N>
bool is_name(const char* name, const char (&literal)[N]) {
    return std::memcmp(name, literal, N) == 0;
}

void find_area_letter() {
    if (is_name(areaname, "_CODE")) area_letter = 'T';
    else if (is_name(areaname, "_DATA")) area_letter = 'D';
    else if (is_name(areaname, "_BSS")) area_letter = 'B';
    else area_letter = '?';
}

char type_letter() { return defchar == 'D' ? area_letter : 'U'; }

// "%04x %c %s\n": the low 16 bits of value, the type letter, the name.
void print_symbol() {
    char* p = sys::out_reserve(sizeof symname + 8);
    std::memcpy(p, &hexpairs[2 * ((value >> 8) & 0xff)], 2);
    std::memcpy(p + 2, &hexpairs[2 * (value & 0xff)], 2);
    p += 4;
    *p++ = ' ';
    *p++ = type_letter();
    *p++ = ' ';
    // Names are short: a fixed-size copy of their first 32 bytes, only the
    // name's bytes counted, and the rest of a longer one after it.
    constexpr std::size_t usual = 32;
    std::memcpy(p, symname, usual);
    if (symlen > usual) std::memcpy(p + usual, symname + usual, symlen - usual);
    p += symlen;
    *p++ = '\n';
    sys::out_commit(p);
}

// "\n%s:\n" with at most the 32 bytes that headname holds.
void print_heading() {
    std::size_t len = strnlen(headname, NCPS);
    char* p = sys::out_reserve(len + 3);
    *p++ = '\n';
    std::memcpy(p, headname, len);
    p += len;
    *p++ = ':';
    *p++ = '\n';
    sys::out_commit(p);
}

void dump(lfile* head) {
    filep = head;
    cfp = nullptr;
    headname[0] = areaname[0] = symname[0] = '\0';
    find_area_letter();
    std::uint32_t flags;
    while (getline() != 0) {
        ip = ib;
        switch (getnb()) {
        case 'A':
            sys::scan<"A %s size %x flags %x\n">(ib, sys::as_name(areaname), &value, &flags);
            find_area_letter();
            break;
        case 'L':
            if (getnb() == '0') {
                getid(headname, -1);
                print_heading();
            }
            break;
        case 'S':
            sys::scan<"S %s %cef%x">(ib, sys::as_name(symname, &symlen), &defchar, &value);
            print_symbol();
            break;
        default:
            break;
        }
    }
}

}  // namespace

void cannot(const char* verb, const char* name) {
    sys::err_write({"Error: cannot ", verb, " ", name, ".\n"});
    sys::exit_program(1);
}

sys::textfile* afile(const char* fn, const char* ft, int wf) {
    std::string joined;
    const char* path = fn;
    if (ft != nullptr) {
        joined = std::string(fn) + "." + ft;
        path = joined.c_str();
    }
    sys::textfile* fp = sys::topen(path, wf != 0);
    if (fp == nullptr) cannot(wf != 0 ? "create" : "open", path);
    return fp;
}

int main(int argc, char** argv) {
    if (argc < 2) usage();
    lfile* head = nullptr;
    lfile* last = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') usage();
        lfile* lfp = new_lfile(argv[i]);
        (head == nullptr ? head : last->next) = lfp;
        last = lfp;
    }
    dump(head);
    return 0;
}

}  // namespace velnm
