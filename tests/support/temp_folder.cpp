// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace fixtures {

// Makes a uniquely named folder under the fixture folder with mkdtemp, lists its entries, and
// deletes it with its contents on destruction. Before deleting, the destructor adds owner
// permissions to the folder and every real subfolder so that remove_all can enter and empty them.
TempFolder::TempFolder(const std::string& stem) {
    // mkdtemp replaces the six X's in place, so the template must be a writable buffer, which
    // data() of this non-const string is.
    std::string templ = dir() + "/" + stem + "-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder in " + dir());
    }
    path_ = templ;
}

TempFolder::~TempFolder() {
    // A test may have made a folder read-only.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors go into ec and are ignored, so the destructor never throws.
    for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
        // Symlinked folders are skipped, so permissions are only added inside this folder.
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::entries(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sub.empty() ? path_ : path(sub))) {
        names.push_back(e.path().filename().string());
    }
    // Sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fixtures
