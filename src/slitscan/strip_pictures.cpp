// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_pictures.h"

#include "slitscan/strip_line.h"
#include "video/display_surface.h"
#include "video/video_device.h"

namespace lumirack::scan {

PictureSource columnsPicture(VideoDevice& device, const DisplaySurface* panel, int32_t first,
                             int32_t count) {
    if (panel) {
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
                         int32_t pictureWidth) {
    if (cut.line) {
        const StripLine::Columns c = cut.line->columns(pictureWidth);
        return columnsPicture(device, panel, c.first, c.count);
    }
    if (cut.axis == SlitAxis::Rows) {
        return rowsPicture(device, panel);
    }
    return columnsPicture(device, panel, cut.lowest(), cut.highest() - cut.lowest() + cut.width);
}

}  // namespace lumirack::scan
