// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole image of a BMP or PNG piece, read back as the scanner made it: a PNG
// holds no alpha, so its pixels come back opaque, as the run's image had them.

#include "output/join/piece_file.h"
#include "slitscan/result_image.h"

namespace lumirack::scan {

// Throws EConvertError naming the piece when it is damaged or cut short.
ResultImage readBmpPiece(const PieceFile& piece);
ResultImage readPngPiece(const PieceFile& piece);

}  // namespace lumirack::scan
