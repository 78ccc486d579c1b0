// What has come is shown: lines written slowly into a pipe that the program
// lists, with its output on a terminal, appear before any more input comes,
// with the default threads as with one. Each line is written only once the
// listing of the one before it has appeared, so a program that waited for
// more input would never show it (the test then fails after a long wait).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

// Reads the terminal until `want` has appeared in `seen`; false after a
// minute without it.
bool wait_for(int terminal, std::string& seen, const std::string& want) {
    for (int waited = 0; seen.find(want) == std::string::npos; ) {
        struct pollfd p = {terminal, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 0) {
            if (++waited == 60) return false;
            continue;
        }
        char buf[4096];
        ssize_t got = ::read(terminal, buf, sizeof buf);
        if (got <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(got));
    }
    return true;
}

void lists_each_line_as_it_comes(const std::vector<std::string>& options) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    int terminal, listing_side;
    ASSERT_EQ(::openpty(&terminal, &listing_side, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> words = velnm::testing::runner_words(velnm::testing::program_path(VELNM_BINARY));
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("/dev/stdin");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(listing_side, 1);
        ::close(input[1]);
        ::close(terminal);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(listing_side);
    std::string seen;
    const char* const lines[] = {"S first Def1\n", "A _CODE size 2 flags 0\nS second Def2\n", "L0 third\n"};
    const char* const shown[] = {"0001 ? first", "0002 T second", "third:"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::write(input[1], lines[i], std::strlen(lines[i])), static_cast<ssize_t>(std::strlen(lines[i])));
        EXPECT_TRUE(wait_for(terminal, seen, shown[i])) << "not shown before more input came: " << shown[i]
                                                         << "\nseen: " << seen;
    }
    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SlowInput, EachLineIsShownAsItComesWithTheDefaultThreads) { lists_each_line_as_it_comes({}); }
TEST(SlowInput, EachLineIsShownAsItComesWithSmallChunks) { lists_each_line_as_it_comes({"--threads=4", "--chunk-size=7"}); }
TEST(SlowInput, EachLineIsShownAsItComesWithOneThread) { lists_each_line_as_it_comes({"--threads=1"}); }

}  // namespace
