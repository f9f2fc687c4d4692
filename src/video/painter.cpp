// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/painter.h"

#include <algorithm>
#include <cmath>

#include "video/display_surface.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace lumirack::engine {

namespace {

// How many source rows to step over per row read when scaling `height` rows down to
// `target`: a power of two that still leaves at least `target` rows. Only for
// formats whose every plane is made of rows (no palette, no bit packing).
int rowSkip(AVPixelFormat format, int height, int target) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
        d->log2_chroma_h > 1) {
        return 1;
    }
    int skip = 1;
    while (skip < 8 && height / (skip * 2) >= target) {
        skip *= 2;
    }
    return skip;
}

bool sideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

// Copies a picture of w x h turned clockwise by `rotation` into `dst`, whose rows
// are `dstStride` pixels apart.
void turn(const uint32_t* src, int w, int h, int rotation, uint32_t* dst, int dstStride) {
    const int outW = sideways(rotation) ? h : w;
    const int outH = sideways(rotation) ? w : h;
    for (int y = 0; y < outH; ++y) {
        uint32_t* row = dst + std::size_t(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            int sx = x, sy = y;
            if (rotation == 90) {
                sx = y;
                sy = h - 1 - x;
            } else if (rotation == 180) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else if (rotation == 270) {
                sx = w - 1 - y;
                sy = x;
            }
            row[x] = src[std::size_t(sy) * w + sx];
        }
    }
}

}  // namespace

void Painter::paint(DisplaySurface& display, const AVFrame* picture, bool face) {
    const bool has = picture && picture->data[0];
    if (face || !has) {
        display.paintFace();
    }
    if (has && display.width() > 0 && display.height() > 0) {
        // Fit inside the panel with the picture's upright shape kept, centred.
        AVRational sar = picture->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) {
            sar = AVRational{1, 1};
        }
        double shapeW = double(picture->width) * av_q2d(sar);
        double shapeH = double(picture->height);
        if (sideways(rotation_)) {
            std::swap(shapeW, shapeH);
        }
        const double scale = std::min(display.width() / shapeW, display.height() / shapeH);
        const int w = std::clamp(int(std::lround(shapeW * scale)), 1, display.width());
        const int h = std::clamp(int(std::lround(shapeH * scale)), 1, display.height());
        const Rect rect{(display.width() - w) / 2, (display.height() - h) / 2, w, h};
        if (!(rect == lastRect_) && !face) {
            display.paintFace();
        }
        lastRect_ = rect;
        // Scaled in the picture's own orientation, then turned.
        const int scaledW = sideways(rotation_) ? h : w;
        const int scaledH = sideways(rotation_) ? w : h;
        // The conversion runs once per step on the cores the decoder uses, so it is
        // kept cheap: fast bilinear, and where the panel has far fewer rows than the
        // picture, every second (or fourth...) row only, which is also one field of
        // an interlaced picture.
        const int skip = rowSkip(AVPixelFormat(picture->format), picture->height, scaledH);
        const int rows = picture->height / skip;
        int linesize[AV_NUM_DATA_POINTERS];
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            linesize[i] = picture->linesize[i] * skip;
        }
        sws_.reset(sws_getCachedContext(
            sws_.release(), picture->width, rows, AVPixelFormat(picture->format), scaledW, scaledH,
            AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        uint32_t* corner = display.pixels() + std::size_t(rect.y) * display.width() + rect.x;
        uint32_t* target = corner;
        int stride = display.width();
        if (rotation_ != 0) {
            scaled_.resize(std::size_t(scaledW) * scaledH);
            target = scaled_.data();
            stride = scaledW;
        }
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(target), nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride * 4, 0, 0, 0};
        if (sws_ && sws_scale(sws_.get(), picture->data, linesize, 0, rows, dst, dstStride) > 0 &&
            rotation_ != 0) {
            turn(scaled_.data(), scaledW, scaledH, rotation_, corner, display.width());
        }
    }
    display.notifyChanged();
}

Pixels Painter::picture(const AVFrame* frame) {
    if (!frame || !frame->data[0]) {
        return {};
    }
    const int w = frame->width;
    const int h = frame->height;
    native_.resize(std::size_t(w) * std::size_t(h));
    nativeSws_.reset(sws_getCachedContext(nativeSws_.release(), w, h, AVPixelFormat(frame->format),
                                          w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                          nullptr));
    if (!nativeSws_) {
        return {};
    }
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(native_.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(nativeSws_.get(), frame->data, frame->linesize, 0, h, dst, dstStride) <= 0) {
        return {};
    }
    if (rotation_ == 0) {
        return Pixels{w, h, native_.data()};
    }
    nativeTurned_.resize(native_.size());
    const int outW = sideways(rotation_) ? h : w;
    turn(native_.data(), w, h, rotation_, nativeTurned_.data(), outW);
    return Pixels{outW, sideways(rotation_) ? w : h, nativeTurned_.data()};
}

}  // namespace lumirack::engine
