// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One scan: one video in, its images (one per cut) and time axis, when asked, out,
// from one pass over the video.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/output_names.h"
#include "cli/scan_options.h"
#include "output/output_format.h"

namespace lumirack::scan {

// Where one scan's outputs go.
struct Outputs {
    std::vector<std::string> images;  // one per cut of the options, in their order
    ImageFormat format = ImageFormat::Bmp;
    std::string timecodes;  // empty: none
};

// Scans `input` as the options say (from the panel, or at full size with
// --native) and writes the outputs; the progress bar is drawn on `err` when
// `terminal` and not quiet. Throws the failure, with the bar's line ended. The
// options' numbers must have been read (no ScanCuts::notANumber). An output that is
// one of `inputs` is refused before anything is read.
void scanOne(const Options& o, const InputFiles& inputs, const std::string& input,
             const Outputs& outputs, std::ostream& err, bool terminal);

}  // namespace lumirack::scan
