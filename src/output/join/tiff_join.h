// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TIFF pieces joined side by side into one TIFF file as a single run writes it:
// the image is read a column of tiles at a time from the pieces and written
// through the same writer, which builds the pyramid anew, so that every page is
// the one a single run makes. Where a piece's column of tiles is a whole column of
// the result (the piece begins on a tile's edge), its compressed tiles are copied
// as they are; elsewhere the columns are cut anew. Memory holds a column of tiles of each piece
// being read and the writer's own, however long the pieces are.

#include <string>
#include <vector>

#include "base/fs/file_group.h"
#include "output/join/piece_file.h"

namespace lumirack::scan {

// The pieces (TIFF, of one height) left to right into `path`, which joins `group`.
// Throws EConvertError naming a piece that cannot be read, and what TiffWriter
// throws.
void joinTiffPieces(const std::vector<const PieceFile*>& pieces, const std::string& path,
                    ReplaceGroup& group);

}  // namespace lumirack::scan
