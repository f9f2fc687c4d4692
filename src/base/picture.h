// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture as the program passes it between its parts: width, height and rows of
// 32-bit pixels (0xAARRGGBB), top row first, without padding. It owns nothing: the
// pixels belong to whoever drew them and stay valid until that one draws again. It
// may hold only some columns of a wider picture: `left` says which is its first.
// A deep picture holds 16-bit samples instead, `channels` a pixel (red, green and
// blue, or grey alone), rows of `width` pixels likewise.

#include <cstdint>

namespace lumirack {

// A square of a picture, kPictureTile pixels a side, by its place in the grid of
// such squares from the top left: for a caller that reads a few pixels here and there.
inline constexpr int kPictureTile = 64;
struct PictureTile {
    int column = 0;
    int row = 0;
};

struct PictureView {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;   // rows of `width` pixels
    int left = 0;                       // the first column's place in the whole picture
    const uint16_t* samples = nullptr;  // a deep picture's rows, instead of `pixels`
    int channels = 0;                   // a deep picture's samples a pixel: 3 or 1
    // Not a picture but a strip of columns already folded into its one column, by
    // whoever read it (a reader on a thread of its own folds what it hands over,
    // rather than handing over the whole strip): `height` pixels of it, `left` the
    // strip's first column.
    bool folded = false;
};

}  // namespace lumirack
