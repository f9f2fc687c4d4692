// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Results of consecutive stretches of one video (runs with --from and --to, on one
// machine or several) joined into the file a single run over the whole stretch
// writes, without loss, and their CSVs into its CSV. Everything is checked before
// anything is written: the pieces must be of one kind, cut the same way, and each
// must begin with the frame after the one the piece before ends with.

#include <string>
#include <vector>

#include "output/output_format.h"

namespace lumirack::scan {

struct JoinPiece {
    std::string image;
    std::string timecodes;  // its CSV; empty: the one beside it (timecodesBeside())
};

struct JoinRequest {
    std::string output;
    ImageFormat format = ImageFormat::Bmp;  // the output's, as its name or option says
    std::vector<JoinPiece> pieces;
    std::string timecodes;  // the joined CSV, or empty
};

// The CSV a piece's run is expected to have written beside it: its name with the
// extension, if any, replaced by .csv (clip-1.tif gives clip-1.csv).
std::string timecodesBeside(const std::string& image);

// Joins the pieces in the order given, the image and its CSV put in place together.
// The pieces' CSVs are read when --timecodes asks for the joined one or a piece's
// CSV is named (each must then be there), or else when every piece has one beside
// it; without them the frames cannot be checked. Throws EConvertError, with what is wrong, for
// pieces that cannot be joined: of other kinds or heights than each other or the output, with
// strips of other widths, not consecutive (a gap or an overlap in their frames), one file given
// twice, with bands drawn beside their strips, or with a moving slit that does not go on from
// one to the next; EOutOfResources or EWriteError, before a piece's pixels are read, when the
// joined image's memory or its file's disk is not to be had (see checkJoinRoom()); and what
// writing the files throws.
void joinPieces(const JoinRequest& request);

}  // namespace lumirack::scan
