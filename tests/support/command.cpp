// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/command.h"

#include <filesystem>

#include "support/files.h"
#include "support/fixtures.h"

namespace fixtures {

// Through files rather than pipes: a reader that fills both streams cannot then
// stall on the one that is not being read.
Ran runCapturing(const std::string& command) {
    const std::string out = tempPath("command.out");
    const std::string err = tempPath("command.err");
    Ran r;
    r.status = run("( " + command + " ) < /dev/null > " + quote(out) + " 2> " + quote(err));
    r.out = readFile(out);
    r.err = readFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace fixtures
