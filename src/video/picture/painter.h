// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The painter: fits the picture on show into the panel (its shape kept, its sample
// aspect ratio applied, turned upright), scales it there, and converts it at its own
// size for callers that want every pixel.
//
// Every picture reaches the panel in two steps, each of which gives a pixel from its
// own neighbourhood only: it is converted at its own size and stood upright (as a
// turn of the decoded picture would, before any scaling, so that its edges keep
// their colours), then scaled by fixed filters. So any columns of the panel can be
// drawn on their own, from little more than those columns of the picture, with
// exactly the pixels a drawing of the whole panel gives them: a scan that takes a
// strip from the panel pays for the strip, not for the panel. A picture of 24-bit
// RGB at the panel's size is copied, which comes to the same pixels.
//
// Luma and chroma become RGB by the colour matrix and range the picture is tagged
// with, as FFmpeg's own conversion takes them: BT.601 and limited range when
// untagged, full range for the JPEG formats.

#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "video/engine/ffmpeg_raii.h"
#include "video/engine/frame_types.h"

namespace lumirack {
class DisplaySurface;
}

namespace lumirack::engine {

class Painter {
public:
    // `rotation`: degrees clockwise (0, 90, 180, 270) that stand the picture upright.
    explicit Painter(int rotation = 0) : rotation_(rotation) {}

    // Draws the picture (null: none) into the surface, over the panel's face when
    // `face` (or when the picture's place in the panel changed): the whole surface,
    // or only the columns drawOnly() names.
    void paint(DisplaySurface& display, const AVFrame* picture, bool face);
    // From now on paint() draws columns first .. first + count - 1 of the surface
    // only; the others keep what they show. A negative count draws all again.
    void drawOnly(int first, int count);

    // The picture upright at its own size; empty when it cannot be converted.
    PictureView picture(const AVFrame* frame);
    // Columns first .. first + count - 1 of that upright picture (those inside it),
    // with exactly the pixels picture() gives them, converting little more than
    // those: what a strip at full size needs. Empty when none lies in the picture.
    // Asked again for the same picture (`shown`) and columns, the same view.
    PictureView columns(const AVFrame* frame, DisplayRank shown, int first, int count);

    // The decoded planes of a picture, or of every so many of its rows, and how its
    // samples stand for colours: the colour matrix and range it is tagged with
    // (AVColorSpace, AVColorRange; unspecified when untagged).
    struct Planes {
        int format = -1;
        int width = 0;
        int height = 0;
        const uint8_t* data[4] = {};
        int linesize[4] = {};
        int colorspace = AVCOL_SPC_UNSPECIFIED;
        int range = AVCOL_RANGE_UNSPECIFIED;
    };
    // Fixed filter taps for one axis, from `from` samples to `to`.
    struct Taps {
        int from = 0;
        int to = 0;
        int size = 0;                 // taps per output sample
        std::vector<int> first;       // the first source sample of each output sample
        std::vector<int> weight;      // `size` per output sample, summing to kOne
        std::vector<uint64_t> lanes;  // the same, each in four 16-bit lanes
    };

private:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };

    // A conversion at full size, and what it hands out: valid until the same
    // conversion runs again.
    struct FullSize {
        av::SwsPtr sws;
        std::vector<uint32_t> converted;  // rows padded for the converter
        std::vector<uint32_t> out;        // upright, rows of the width handed out
        // What the converter was made for (a change of which makes a new one), the
        // flags it settled on (asked for again, which keeps it), and the colour
        // matrix and range it was told of (-1: none yet).
        struct Setting {
            int w = -1, h = -1, format = -1;
            int flags = 0;
            int colorspace = -1, range = -1;
        };
        Setting setting;
    };
    // Not `standUp`: the conversion as stored, of the stored rows (turned sideways)
    // or columns (otherwise) lo .. hi - 1 that upright columns from .. to - 1 need:
    // rows `width` pixels apart, `left` = lo.
    PictureView convert(const Planes& planes, int from, int to, FullSize& into,
                        bool standUp = true);
    // Draw columns x0 .. x1 - 1 of the picture's place in the panel: by copying, when
    // it is 24-bit RGB at the place's size (false otherwise), and by scaling.
    bool copyAtPanelSize(DisplaySurface& display, const AVFrame* picture, const Rect& rect, int x0,
                         int x1);
    void scale(DisplaySurface& display, const AVFrame* picture, const Rect& rect, int x0, int x1);
    // The same for a picture turned sideways, from its conversion as stored, into the
    // place whose top left is `corner`.
    void scaleSideways(const PictureView& stored, uint32_t* corner, int stride, int x0, int x1);

    int rotation_;
    int onlyFirst_ = 0;
    int onlyCount_ = -1;
    FullSize whole_;
    FullSize columns_;
    FullSize panel_;
    Taps across_;
    Taps down_;
    // The upright rows scaled across, not yet down, each channel in 16 bits; and a
    // row on its way there.
    std::vector<uint64_t> acrossRows_;
    std::vector<uint64_t> spreadRow_;
    Rect lastRect_;
    // The columns last handed out, and of which picture.
    PictureView columnsView_;
    DisplayRank columnsRank_;
    int columnsFirst_ = 0;
    int columnsCount_ = -1;
};

}  // namespace lumirack::engine
