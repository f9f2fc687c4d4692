// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of lumirack-scan --join, which takes few of the scan's options.

#include <string>
#include <vector>

#include "cli/scan_options.h"

namespace lumirack::scan {

// Whether --join is among the options (before any "--").
bool asksToJoin(const std::vector<std::string>& args);

// Reads a --join command line: --join OUT PIECE..., with --timecodes FILE, --png,
// --tiff, --quiet, --help and --version; each piece may be followed by its CSV
// (a name ending in .csv). The scan's other options are a usage error.
Request parseJoin(const std::vector<std::string>& args);

}  // namespace lumirack::scan
