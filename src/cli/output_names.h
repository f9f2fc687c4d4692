// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of a scan's image files: the one asked for, one per slit position when
// a run cuts several, and those of a batch in its folder.

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_format.h"

namespace lumirack::scan {

// DIR/<input's name without its extension> + the format's extension. Only the
// input's last component is used, so that no input name can lead out of DIR.
// Throws EFCreateError for an input whose name has nothing to name the output by.
std::string outputIn(const std::string& dir, const std::string& input, ImageFormat format);

// The images of a run at these slit positions: `output` itself for one (or none),
// else one per position with the position after the name: race.png gives
// race-10.png, race-20.png, ... in the same folder.
std::vector<std::string> imageNames(const std::string& output,
                                    const std::vector<int32_t>& positions);

// Refuses, before anything is read or written, an output that is one of the
// inputs by whatever name or link: the scan would write its result over the very
// video it reads. Throws EFCreateError naming both.
void refuseOutputsOverInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs);

}  // namespace lumirack::scan
