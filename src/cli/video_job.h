// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A time-displaced video: one video in, a video out whose every row (or column)
// shows another moment of it, its sound copied beside.

#include <iosfwd>

#include "cli/output_names.h"
#include "cli/scan_options.h"

namespace lumirack::scan {

// Writes the options' OUTPUT from their INPUT as --video asks; the progress bar is
// drawn on `err` when `terminal` and not quiet. Throws the failure, with the bar's
// line ended, leaving no output; everything it can refuse is refused before the
// first step. The options' numbers must have been read (no notANumber).
void scanVideo(const Options& o, const InputFiles& inputs, std::ostream& err, bool terminal);

}  // namespace lumirack::scan
