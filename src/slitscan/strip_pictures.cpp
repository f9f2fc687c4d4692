// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_pictures.h"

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

}  // namespace lumirack::scan
