// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/display_surface.h"

#include <algorithm>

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
    std::fill(pixels_.begin(), pixels_.end(), colours_.face);
    if (width_ == 0 || height_ == 0) {
        return;
    }
    // Drawn as a raised frame is: the highlight takes the top row and the left
    // column, then the shadow takes the right column (its top pixel included) and
    // the bottom row (all but its leftmost pixel).
    for (int x = 0; x < width_; ++x) {
        pixels_[x] = colours_.highlight;
    }
    for (int y = 0; y < height_; ++y) {
        pixels_[std::size_t(y) * width_] = colours_.highlight;
    }
    for (int y = 0; y < height_; ++y) {
        pixels_[std::size_t(y) * width_ + width_ - 1] = colours_.shadow;
    }
    for (int x = 1; x < width_; ++x) {
        pixels_[std::size_t(height_ - 1) * width_ + x] = colours_.shadow;
    }
}

}  // namespace lumirack
