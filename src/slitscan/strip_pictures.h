// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture a slit's strips are cut from, read after every step: what the panel
// shows, or the decoded picture at its full size (only what the slit takes of it
// converted where that can be had).

#include <cstdint>
#include <functional>

#include "base/picture.h"
#include "slitscan/strip_cut.h"

namespace lumirack {
class DisplaySurface;
class VideoDevice;
}  // namespace lumirack

namespace lumirack::scan {

using PictureSource = std::function<PictureView()>;

// For a vertical slit of `count` columns from `first`: those of the panel, or with
// no panel those of the full-size picture.
PictureSource columnsPicture(VideoDevice& device, const DisplaySurface* panel, int32_t first,
                             int32_t count);

// For a horizontal slit: whole rows, of the panel or of the full-size picture.
PictureSource rowsPicture(VideoDevice& device, const DisplaySurface* panel);

// For any cut in pictures of that size: the columns its strips take (a moving
// slit's whole path; of a line's reach, only the squares its samples lie in), or
// whole rows.
PictureSource cutPicture(VideoDevice& device, const DisplaySurface* panel, const StripCut& cut,
                         int32_t pictureWidth, int32_t pictureHeight);

}  // namespace lumirack::scan
