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

// 32-bit 0xAARRGGBB pixels, rows of `width`; column 0 is column `left` of the picture.
struct Pixels {
    int width = 0;
    int height = 0;
    const uint32_t* data = nullptr;
    int left = 0;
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
    // Columns first .. first + count - 1 of that upright picture (those inside it),
    // with exactly the pixels picture() gives them, converting little more than
    // those: what a strip at full size needs. Empty when none lies in the picture.
    Pixels columns(const AVFrame* frame, int first, int count);

private:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };

    // A conversion at full size, and what it hands out: valid while the panel is
    // drawn again or the other conversion runs.
    struct FullSize {
        av::SwsPtr sws;
        std::vector<uint32_t> converted;  // rows padded for the converter
        std::vector<uint32_t> out;        // upright, rows of the width handed out
    };
    Pixels convert(const AVFrame* frame, int from, int to, FullSize& into);

    int rotation_;
    av::SwsPtr sws_;
    // The turned copy on its way to the panel.
    std::vector<uint32_t> scaled_;
    FullSize whole_;
    FullSize columns_;
    Rect lastRect_;
};

}  // namespace lumirack::engine
