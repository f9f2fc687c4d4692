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
    // Reads in binary mode until end of file, so every byte, NULs included, comes through.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// For example "a,b,c" with index 1: start moves past the first comma to 2, the next comma is at 3,
// and the result is "b".
std::string csvField(const std::string& row, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = row.find(',', start);
        if (start == std::string::npos) {
            return {};
        }
        ++start;
    }
    // For the last field find gives npos, and substr then takes the rest of the row.
    return row.substr(start, row.find(',', start) - start);
}

}  // namespace fixtures
