// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of a scan's image files: the one asked for, one per slit position when
// a run cuts several, and those of a batch in its folder.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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

// The files a command reads, known by device and inode, found once however many
// scans ask: a batch of thousands would otherwise look every input up again for
// every output.
class InputFiles {
public:
    explicit InputFiles(const std::vector<std::string>& names);

    // Refuses, before anything is read or written, an output that is one of the
    // inputs by whatever name or link: the scan would write its result over the very
    // video it reads. Throws EFCreateError naming both.
    void refuseAsOutputs(const std::vector<std::string>& outputs) const;

private:
    std::map<std::pair<dev_t, ino_t>, std::string> files_;  // the first name of each
};

}  // namespace lumirack::scan
