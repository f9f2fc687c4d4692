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
// The steps have files of their own: conversion.h (swscale, colour matrix and range),
// turning.h, scaling.h (the fixed filters) and fitting.h (the place in the panel).

#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "video/engine/ffmpeg_raii.h"
#include "video/engine/frame_types.h"
#include "video/picture/conversion.h"
#include "video/picture/deep_conversion.h"
#include "video/picture/fitting.h"
#include "video/picture/scaling.h"
#include "video/picture/tile_conversion.h"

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
    // Of the same columns, the pixels of `tiles` only (tile_conversion.h), 32-bit or
    // (`deep`) at 16 bits a sample, `channels` a pixel; of a picture the file turns
    // upright, all of them. Asked again for the same picture and columns, the same
    // view: a caller asks for the same tiles every time.
    PictureView tiles(const AVFrame* frame, DisplayRank shown, int first, int count,
                      const std::vector<PictureTile>& tiles, bool deep, int channels);
    // The same columns at 16 bits a sample, `channels` a pixel (deep_conversion.h).
    PictureView deepColumns(const AVFrame* frame, DisplayRank shown, int first, int count,
                            int channels);

    // The decoded planes of a picture (conversion.h), and the taps of a fixed filter
    // (scaling.h).
    using Planes = engine::Planes;
    using Taps = engine::Taps;

private:
    // Draw columns x0 .. x1 - 1 of the picture's place in the panel: by copying, when
    // it is 24-bit RGB at the place's size (false otherwise), and by scaling.
    bool copyAtPanelSize(DisplaySurface& display, const AVFrame* picture, const PanelPlace& rect,
                         int x0, int x1);
    void scale(DisplaySurface& display, const AVFrame* picture, const PanelPlace& rect, int x0,
               int x1);
    // The same for a picture turned sideways, from its conversion as stored, into the
    // place whose top left is `corner`.
    void scaleSideways(const PictureView& stored, uint32_t* corner, int stride, int x0, int x1);

    int rotation_;
    int onlyFirst_ = 0;
    int onlyCount_ = -1;
    // At 8 bits, as the 16-bit conversion rounded where that is deeper.
    DeepConversion whole_;
    DeepConversion columns_;
    FullSizeConversion panel_;
    Taps across_;
    Taps down_;
    // The upright rows scaled across, not yet down, each channel in 16 bits; and a
    // row on its way there.
    std::vector<uint64_t> acrossRows_;
    std::vector<uint64_t> spreadRow_;
    PanelPlace lastRect_;
    // The columns last handed out, and of which picture.
    struct ColumnsCache {
        PictureView view;
        DisplayRank rank;
        int first = 0;
        int count = -1;
    };
    template <class Conversion>
    PictureView cachedColumns(const Conversion& convert, ColumnsCache& cache, const AVFrame* frame,
                              DisplayRank shown, int first, int count);
    ColumnsCache columnsCache_;
    DeepConversion deep_;
    ColumnsCache deepCache_;
    TileConversion tiles_{false};
    TileConversion deepTiles_{true};
    ColumnsCache tilesCache_;
};

}  // namespace lumirack::engine
