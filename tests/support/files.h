// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading what the program wrote.

#include <string>

namespace fixtures {

// The whole file (or what a FIFO delivers until its writer closes it). Throws
// std::runtime_error when it cannot be opened.
std::string readFile(const std::string& path);

// Field `index` (from 0) of a row of comma-separated values; empty past its last.
std::string csvField(const std::string& row, int index);

}  // namespace fixtures
