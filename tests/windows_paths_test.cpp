// The start of a Windows path that the wildcard code takes as it stands (a
// drive, a share, a device path's prefix), checked under Wine, since only
// the Windows build has it.
#include <cstdio>
#include <string_view>

#include "sys/platform.h"

namespace {

struct root_case {
    std::string_view path;
    std::size_t root;
};

const root_case cases[] = {
    {"", 0},
    {"*.obj", 0},
    {"a:", 2},
    {"C:*.obj", 2},
    {"z:sub\\*.obj", 2},
    {"C:\\*.obj", 2},  // the separator after the drive is an ordinary one
    {"C:/x/*.obj", 2},
    {"1:*.obj", 0},
    {":*.obj", 0},
    {"\\*.obj", 0},
    {"/x/*.obj", 0},
    {"\\\\server\\share\\*.obj", 15},
    {"//server/share/*.obj", 15},
    {"\\\\server\\share", 14},
    {"\\\\server", 8},
    {"\\\\", 2},
    {"\\\\?\\C:\\*.obj", 6},
    {"\\\\.\\C:\\x\\?.obj", 6},
    {"\\\\?\\UNC\\server\\share\\*.obj", 21},
    {"\\\\?\\unc\\server\\share\\*.obj", 21},
    {"\\\\?\\Volume{1}\\*.obj", 14},
    {"\\\\.\\pipe\\x*", 9},
    {"\\\\?\\", 4},
    {"\\\\?x\\*.obj", 10},  // the server "?x" and its share "*.obj"
};

}  // namespace

int main() {
    int failed = 0;
    for (const root_case& c : cases) {
        std::size_t got = velnm::sys::path_root_length(c.path);
        if (got != c.root) {
            std::printf("FAIL root of %.*s: %zu, expected %zu\n", static_cast<int>(c.path.size()), c.path.data(), got,
                        c.root);
            ++failed;
        }
    }
    std::printf(failed == 0 ? "ok windows paths: %zu cases\n" : "%zu cases\n", sizeof cases / sizeof cases[0]);
    return failed == 0 ? 0 : 1;
}
