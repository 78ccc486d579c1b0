// The program's start-up: prepares the argument list, calls the lister's
// main, and ends the program with its status once the listing is written.
#include <string>
#include <vector>

#include "sys/out.h"
#include "sys/platform.h"
#include "sys/startup.h"
#include "velnm.h"

int main(int argc, char** argv) {
    using namespace velnm;
    sys::protect_standard_streams();
    std::vector<std::string> words;
    std::vector<char*> args;
    words = sys::prepare_args(sys::command_words(argc, argv));
    args.reserve(words.size() + 1);
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    sys::exit_program(velnm::main(static_cast<int>(words.size()), args.data()));
}
