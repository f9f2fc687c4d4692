// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running another program as a shell would, and keeping what it says: for the
// tests that ask independent readers about the program's files.

#include <string>

namespace fixtures {

struct Ran {
    int status;       // the exit status, -1 when the command did not exit by itself
    std::string out;  // standard output, byte for byte (pixels included)
    std::string err;  // standard error
};

// Runs a shell command line with its standard input empty.
Ran runCapturing(const std::string& command);

}  // namespace fixtures
