// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// lumirack-scan: the slit-scan capture without a window.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/usage.h"

namespace lumirack::scan {

// Runs the tool on its arguments (without the program name). `progressToTerminal`
// says whether standard error is a terminal (the progress bar is drawn only then).
// Returns the exit status: 0 done, 1 failed (any of several inputs), 2 wrong usage.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal);

}  // namespace lumirack::scan
