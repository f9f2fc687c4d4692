// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The painter: fits the picture on show into the panel (its shape kept, its sample
// aspect ratio applied, turned upright), scales it there, and converts it at its own
// size for callers that want every pixel.

#include <cstdint>
#include <vector>

#include "video/ffmpeg_raii.h"

namespace lumirack {
class DisplaySurface;
}

namespace lumirack::engine {

// 32-bit 0xAARRGGBB pixels, rows of `width`.
struct Pixels {
    int width = 0;
    int height = 0;
    const uint32_t* data = nullptr;
};

class Painter {
public:
    // `rotation`: degrees clockwise (0, 90, 180, 270) that stand the picture upright.
    explicit Painter(int rotation = 0) : rotation_(rotation) {}

    // Draws the picture (null: none) into the surface, over the panel's face when
    // `face` (or when the picture's place in the panel changed).
    void paint(DisplaySurface& display, const AVFrame* picture, bool face);
    // The picture upright at its own size; empty when it cannot be converted.
    Pixels picture(const AVFrame* frame);

private:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };

    int rotation_;
    av::SwsPtr sws_;
    av::SwsPtr nativeSws_;
    std::vector<uint32_t> native_;
    // Turned copies: one on its way to the panel, one handed out by picture() that
    // must stay valid while the panel is drawn again.
    std::vector<uint32_t> scaled_;
    std::vector<uint32_t> nativeTurned_;
    Rect lastRect_;
};

}  // namespace lumirack::engine
