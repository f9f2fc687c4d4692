// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text on a result image (the time scale's labels), drawn in black on white with
// the installed sans-serif font that fontconfig names first.

#include <cstdint>
#include <memory>
#include <string>

#include "slitscan/result_image.h"

namespace lumirack::scan {

class LabelFont {
public:
    // The font at `pixels` pixels per em. Throws EFCreateError when no sans-serif
    // font is installed or it cannot be read.
    explicit LabelFont(int pixels);
    ~LabelFont();
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    // The text's advance width and the font's line height (ascent + descent).
    int32_t width(const std::string& text) const;
    int32_t height() const;

    // Draws the text with its line's top left corner at (x, y), blending each pixel
    // towards black by the glyph's coverage; what falls outside the image is left.
    void draw(ResultImage& image, int32_t x, int32_t y, const std::string& text) const;

private:
    struct Face;
    std::unique_ptr<Face> face_;
};

}  // namespace lumirack::scan
