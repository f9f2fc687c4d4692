// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Many videos into one folder, one after another: each output named after its
// input, a failed input named and passed over.

#include <iosfwd>
#include <string>

#include "cli/output_names.h"
#include "cli/scan_job.h"

namespace lumirack::scan {

// Scans every input of the options into their output folder. Returns the exit
// status: 0 when all were written, 1 when any failed (each named on `err`).
int runBatch(const Options& o, std::ostream& err, bool terminal);

}  // namespace lumirack::scan
