// What the fuzz targets that run the program's main share for runs that
// end with an error, which ends the process (a damaged archive, a thin
// member that cannot be opened): such a run goes to a child process, and
// the reference tells beforehand which runs do.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/reference.h"
#include "sys/out.h"
#include "velnm.h"

namespace fuzz_runs {

/// How a run in a child process ended: its status and its standard error.
struct child_end {
    int status;
    std::string err;
};

/// Runs the program's main on `argv` (ended by a null) in a child process,
/// its standard error caught in the file `err_path`; standard output goes
/// where this process's goes.
inline child_end main_in_child(std::vector<char*>& argv, const std::string& err_path) {
    pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
        // The program's exit ends the child with its status, before the
        // fuzzer's own handler takes it for a fault of the target and
        // before the scratch folder of the parent is removed.
        ::on_exit([](int status, void*) { ::_exit(status); }, nullptr);
        velnm::main(static_cast<int>(argv.size() - 1), argv.data());
        velnm::sys::out_flush();
        ::_exit(0);
    }
    int wstatus = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &wstatus, 0);
    while (waited < 0 && errno == EINTR);  // the fuzzer's timer
    if (waited != pid) std::abort();
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, velnm::testing::read_file_if_any(err_path).value_or("")};
}

/// How the reference opens a thin archive's member: it is one of the files
/// `names` with `contents` that the target wrote, or cannot be opened;
/// `elsewhere` is set when it names anything else that exists (a device, a
/// file of the system), which the target must not run.
inline velnm::reference::file_opener opener_among(const std::vector<std::string>& names,
                                                 const std::vector<std::string>& contents, bool& elsewhere) {
    return [&names, &contents, &elsewhere](const std::string& path) -> std::optional<std::string> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (path == names[i]) return contents[i];
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) elsewhere = true;
        return std::nullopt;
    };
}

}  // namespace fuzz_runs
