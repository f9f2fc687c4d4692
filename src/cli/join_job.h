// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A --join command: its pieces joined into its output.

#include "cli/scan_options.h"

namespace lumirack::scan {

// Refuses an output that is one of the pieces or their CSVs, by whatever name or
// link, then joins them (output/join). Throws what joinPieces() throws.
void joinOne(const JoinOptions& o);

}  // namespace lumirack::scan
