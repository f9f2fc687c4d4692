// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of a test's own in the fixture folder, removed with everything in it
// (read-only folders included) when the test ends.

#include <string>
#include <vector>

namespace fixtures {

class TempFolder {
public:
    explicit TempFolder(const std::string& stem);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder (or in `sub` of it), sorted: to see that no temporary
    // file was left behind.
    std::vector<std::string> entries(const std::string& sub = "") const;

private:
    std::string path_;
};

}  // namespace fixtures
