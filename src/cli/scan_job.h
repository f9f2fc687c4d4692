// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One scan: one video in, its images (one per slit position) and time axis, when
// asked, out, from one pass over the video.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "output/output_format.h"
#include "slitscan/strip_image_sink.h"

namespace lumirack::scan {

// The numbers of the command line, read once for every input.
struct Numbers {
    int32_t width = 10;
    std::optional<int32_t> from;
    std::optional<int32_t> to;
    SlitAxis axis = SlitAxis::Columns;
    // The positions asked for, in their order; none: a vertical slit around the
    // centre.
    std::vector<int32_t> slits;
};

// Reads them by the width box's rules; throws EConvertError for one that is not a
// number.
Numbers readNumbers(const Options& o);

// Where one scan's outputs go.
struct Outputs {
    std::string image;  // with several slit positions, the name the others are made from
    ImageFormat format = ImageFormat::Bmp;
    std::string timecodes;  // empty: none
};

// Scans `input` as the options say (from the panel, or at full size with
// --native) and writes the outputs; the progress bar is drawn on `err` when
// `terminal` and not quiet. Throws the failure, with the bar's line ended.
void scanOne(const Options& o, const Numbers& numbers, const std::string& input,
             const Outputs& outputs, std::ostream& err, bool terminal);

}  // namespace lumirack::scan
