// A temporary folder for a test's files, removed with everything in it when
// the test ends.
#pragma once

#include <string>
#include <string_view>

namespace velnm::testing {

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    /// The folder's path.
    const std::string& path() const { return root_; }
    /// Writes `content` to the file `name` in the folder; gives its path.
    std::string file(std::string_view name, std::string_view content) const;

private:
    std::string root_;
};

}  // namespace velnm::testing
