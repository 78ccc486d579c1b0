// The build's writer of the shells' completion scripts:
//   velnm_completions SHELL FILE
// writes the script for SHELL (bash, zsh or fish) to FILE.
#include <cstdio>
#include <fstream>
#include <string>

#include "completions.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: velnm_completions bash|zsh|fish FILE\n", stderr);
        return 2;
    }
    std::string script = velnm::completion_script(argv[1]);
    if (script.empty()) {
        std::fprintf(stderr, "velnm_completions: no shell '%s'\n", argv[1]);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (!out) {
        std::fprintf(stderr, "velnm_completions: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
