// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fixtures
