// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/fitting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumirack::engine {

PanelPlace fitInPanel(int panelW, int panelH, int width, int height, int sarNum, int sarDen,
                      bool sideways) {
    // A missing or bad ratio counts as square pixels.
    if (sarNum <= 0 || sarDen <= 0) {
        sarNum = 1;
        sarDen = 1;
    }
    double shapeW = double(width) * (sarNum / double(sarDen));
    double shapeH = double(height);
    if (sideways) {
        std::swap(shapeW, shapeH);
    }
    // For example, 720x576 at 16:15 is 768x576; in a 400x400 panel fit is 400/768, giving 400x300
    // at x 0, y 50.
    const double fit = std::min(panelW / shapeW, panelH / shapeH);
    // The clamp keeps each side between 1 and the panel's size, whatever the rounding gives.
    const int w = std::clamp(int(std::lround(shapeW * fit)), 1, panelW);
    const int h = std::clamp(int(std::lround(shapeH * fit)), 1, panelH);
    return PanelPlace{(panelW - w) / 2, (panelH - h) / 2, w, h};
}

}  // namespace lumirack::engine
