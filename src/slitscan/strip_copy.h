// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copying one strip of a picture into a result, along either axis: a band of
// columns to the columns at x, or a band of rows to the rows at y; or folding the
// band into the one column (row) at x (y). Whatever lies
// outside the picture (or the columns the view holds) or the result stays as it
// is (white).

#include <cstdint>

#include "base/picture.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"

namespace lumirack {

// Copies the w x h rectangle at (sx, 0) of the picture to (x, 0) of the result.
void copyStrip(const PictureView& picture, int32_t sx, int32_t w, int32_t h, ResultImage& result,
               int64_t x);

// Copies rows sy .. sy + w - 1 of the picture, columns 0 .. across - 1, to rows y ..
// of the result.
void copyRows(const PictureView& picture, int32_t sy, int32_t w, int32_t across,
              ResultImage& result, int64_t y);

// Folds the cut's strip (its w columns or rows from its position, across its
// `across` rows or columns) by the cut's fold into column `at` of the result (row
// `at` for rows), each pixel 0xFFRRGGBB. Only the strip's columns or rows the
// picture (the view) holds are folded; with none, the result stays as it is. The
// cut must fold.
void foldStrip(const PictureView& picture, const StripCut& cut, ResultImage& result, int64_t at);

// Strip `index` of a run of `strips` by its cut, whatever its kind (a slit, still
// or moving, copied or folded, or a line), into its place `at` along the result's
// time axis: the one way every sink draws a strip.
void drawStrip(const PictureView& picture, const StripCut& cut, int64_t index, int64_t strips,
               ResultImage& result, int64_t at);

// Whether drawStrip() fills the strip's whole place from this picture, or leaves
// some of it as it was.
bool fillsStrip(const PictureView& picture, const StripCut& cut, int64_t index, int64_t strips);

}  // namespace lumirack
