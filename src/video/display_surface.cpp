// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/display_surface.h"

#include <algorithm>
#include <cstdint>

namespace lumirack {

DisplaySurface::DisplaySurface(int width, int height, PanelColours colours)
    : width_(std::max(0, width)), height_(std::max(0, height)), colours_(colours) {
    pixels_.resize(std::size_t(width_) * std::size_t(height_));
    paintFace();
}

void DisplaySurface::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(std::size_t(width_) * std::size_t(height_), colours_.face);
    paintFace();
}

void DisplaySurface::paintFace() {
    paintFace(0, width_);
}

void DisplaySurface::paintFace(int first, int count) {
    const int from = std::clamp(first, 0, width_);
    const int to = int(std::clamp<int64_t>(int64_t(first) + count, from, width_));
    if (from >= to || height_ == 0) {
        return;
    }
    // Drawn as a raised frame is: the highlight takes the top row and the left
    // column, then the shadow takes the right column (its top pixel included) and
    // the bottom row (all but its leftmost pixel).
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = pixels_.data() + std::size_t(y) * std::size_t(width_);
        const uint32_t inner = y == 0 ? colours_.highlight : colours_.face;
        std::fill(row + from, row + to, y == height_ - 1 ? colours_.shadow : inner);
        if (from == 0) {
            row[0] = colours_.highlight;
        }
        if (to == width_) {
            row[width_ - 1] = colours_.shadow;
        }
    }
}

}  // namespace lumirack
