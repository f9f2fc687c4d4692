// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_pictures.h"

#include "slitscan/strip_line.h"
#include "video/display_surface.h"
#include "video/video_device.h"

namespace lumirack::scan {

PictureSource columnsPicture(VideoDevice& device, const DisplaySurface* panel, int32_t first,
                             int32_t count) {
    if (panel) {
        // Only the pointer is captured, so the panel must outlive every call of the source;
        // `device` is held by reference likewise.
        return [panel] { return panel->view(); };
    }
    // Only the strip's columns are converted, once per picture shown.
    return [&device, first, count] { return device.currentColumns(first, count); };
}

PictureSource rowsPicture(VideoDevice& device, const DisplaySurface* panel) {
    if (panel) {
        return [panel] { return panel->view(); };
    }
    return [&device] { return device.currentPicture(); };
}

PictureSource cutPicture(VideoDevice& device, const DisplaySurface* panel, const StripCut& cut,
                         int32_t pictureWidth, int32_t pictureHeight) {
    int32_t first = 0;
    int32_t count = pictureWidth;  // whole rows
    // The tiles a line's taps blend are found once, here, and each picture then converts only
    // those squares.
    if (cut.line && !panel) {
        const StripLine::Columns c = cut.line->columns(pictureWidth);
        return [&device, c, deep = cut.deepChannels > 0,
                tiles = cut.line->tiles(pictureWidth, pictureHeight)] {
            return device.currentTiles(c.first, c.count, tiles, deep);
        };
    }
    if (cut.line) {
        // A line takes the columns from its leftmost to its rightmost tap, clamped to the picture.
        const StripLine::Columns c = cut.line->columns(pictureWidth);
        first = c.first;
        count = c.count;
    } else if (cut.axis == SlitAxis::Columns) {
        // A moving slit needs its whole path: from 20 to 80 with width 10 gives first 20 and count
        // 70.
        first = cut.lowest();
        count = cut.highest() - cut.lowest() + cut.width;
    }
    // A deep picture is always read as columns; for a horizontal slit these are all pictureWidth
    // columns from 0, so whole rows.
    if (cut.deepChannels > 0 && !panel) {
        return [&device, first, count] { return device.currentDeepColumns(first, count); };
    }
    if (cut.line || cut.axis == SlitAxis::Columns) {
        return columnsPicture(device, panel, first, count);
    }
    return rowsPicture(device, panel);
}

}  // namespace lumirack::scan
