// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Many videos into one folder, one after another: each output named after its
// input, a failed input named and passed over.

#include <iosfwd>
#include <string>

#include "scan/output_format.h"
#include "scan/scan_job.h"

namespace lumirack::scan {

// DIR/<input's name without its extension> + the format's extension. Only the
// input's last component is used, so that no input name can lead out of DIR.
// Throws EFCreateError for an input whose name has nothing to name the output by.
std::string outputIn(const std::string& dir, const std::string& input, ImageFormat format);

// Scans every input of the options into their output folder. Returns the exit
// status: 0 when all were written, 1 when any failed (each named on `err`).
int runBatch(const Options& o, const Numbers& numbers, std::ostream& err, bool terminal);

}  // namespace lumirack::scan
