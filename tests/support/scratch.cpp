/*
 * Makes a uniquely named folder, writes files below it and deletes the whole tree on destruction.
 */
#include "support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/files.h"

namespace velnm::testing {

scratch_dir::scratch_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velnm-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string scratch_dir::file(std::string_view name, std::string_view content) const {
    std::filesystem::path p = std::filesystem::path(root_) / name;
    // For a name such as sub/a.txt, sub has to exist before the write.
    std::filesystem::create_directories(p.parent_path());
    write_file(p.string(), content);
    return p.string();
}

}  // namespace velnm::testing
