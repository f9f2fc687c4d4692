// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/join_job.h"

#include "cli/output_names.h"
#include "output/join/join_pieces.h"

namespace lumirack::scan {

void joinOne(const JoinOptions& o) {
    JoinRequest r;
    r.output = o.output;
    r.format = formatFor(o.output, o.png, o.tiff);
    r.timecodes = o.timecodes;
    std::vector<std::string> read;
    for (const JoinOptions::Piece& p : o.pieces) {
        r.pieces.push_back({p.image, p.timecodes});
        read.push_back(p.image);
        // A piece given without a CSV has its timecodes read from the file beside its image, so
        // that file is guarded as an input too.
        read.push_back(p.timecodes.empty() ? timecodesBeside(p.image) : p.timecodes);
    }
    std::vector<std::string> written{o.output};
    if (!o.timecodes.empty()) {
        written.push_back(o.timecodes);
    }
    // Checked by device and inode, so an output that is another name of a piece or CSV, or a link
    // to one, is refused before joinPieces() writes anything.
    InputFiles(read).refuseAsOutputs(written);
    joinPieces(r);
}

}  // namespace lumirack::scan
