// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pixels a video panel shows: its face and bevel, with the current video frame
// drawn over them. The video device draws here synchronously and the panel widget
// only puts these pixels on screen, so what the capture reads is exactly what the
// user sees, with or without an event loop.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/picture.h"

namespace lumirack {

// 0xAARRGGBB, alpha 0xFF.
struct PanelColours {
    uint32_t face = 0xFFF0F0F0u;
    uint32_t highlight = 0xFFFFFFFFu;
    uint32_t shadow = 0xFFA0A0A0u;
};

class DisplaySurface {
public:
    DisplaySurface(int width, int height, PanelColours colours = {});

    int width() const { return width_; }
    int height() const { return height_; }
    // One uint32_t per pixel, rows of width() pixels, top row first.
    uint32_t* pixels() { return pixels_.data(); }
    const uint32_t* pixels() const { return pixels_.data(); }
    uint32_t pixel(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }
    // What the surface shows now, valid until it is drawn on or resized.
    PictureView view() const { return {width_, height_, pixels_.data()}; }

    const PanelColours& colours() const { return colours_; }
    // Resizing shows the face; whoever draws on the surface draws again.
    void resize(int width, int height);

    // The panel without video: button face with a one-pixel raised bevel; or only
    // columns first .. first + count - 1 of it.
    void paintFace();
    void paintFace(int first, int count);

    // Called after every change of the pixels; the widget repaints at once.
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void notifyChanged() const {
        if (changed_) {
            changed_();
        }
    }

private:
    int width_;
    int height_;
    PanelColours colours_;
    std::vector<uint32_t> pixels_;
    std::function<void()> changed_;
};

}  // namespace lumirack
