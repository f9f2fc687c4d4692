// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image of a BMP or PNG piece, read back as the scanner made it straight into
// the joined image: a PNG holds no alpha, so its pixels come back opaque, as the
// run's image had them. Memory holds a row or two of the piece beside the joined
// image, whatever its size.

#include <cstdint>

#include "output/join/piece_file.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

// Draws the piece into `joined`, its first column (for `axis` Columns) or row at
// `at`; the piece must lie within. Throws EConvertError naming the piece when it is
// damaged or cut short.
void drawBmpPiece(const PieceFile& piece, ResultImage& joined, SlitAxis axis, int32_t at);
void drawPngPiece(const PieceFile& piece, ResultImage& joined, SlitAxis axis, int32_t at);

}  // namespace lumirack::scan
