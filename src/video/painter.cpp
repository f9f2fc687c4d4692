// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/painter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// Copies a picture of w x h, rows `srcStride` pixels apart, turned clockwise by
// `rotation` into `dst`, whose rows are `dstStride` pixels apart.
void turn(const uint32_t* src, int w, int h, int srcStride, int rotation, uint32_t* dst,
          int dstStride) {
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
            row[x] = src[std::size_t(sy) * srcStride + sx];
        }
    }
}

// A picture at full size is cut on multiples of this many pixels, with at least
// kCutMargin pixels beyond the wanted ones.
constexpr int kCutAlign = 16;
constexpr int kCutMargin = 16;

// Whether a picture of this format can be cut into columns or rows by moving its
// plane pointers (every pixel whole bytes, no palette).
bool croppable(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && d->nb_components > 0 &&
           !(d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                         AV_PIX_FMT_FLAG_BAYER));
}

// The plane pointers of the picture cut at column x and row y (multiples of
// kCutAlign, or 0). False when the format cannot be cut there.
bool cutPlanes(const AVFrame* frame, int x, int y, const uint8_t* planes[]) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        planes[p] = frame->data[p];
    }
    if (x == 0 && y == 0) {
        return true;
    }
    if (!d || !croppable(AVPixelFormat(frame->format))) {
        return false;
    }
    // Each plane moves by the first of its components: a packed 4:2:2 plane holds
    // luma every 2 bytes and chroma every 4, which comes to the same place.
    bool moved[4] = {};
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.plane < 0 || comp.plane >= 4 || moved[comp.plane] || !planes[comp.plane]) {
            continue;
        }
        const bool chroma = c == 1 || c == 2;
        const int px = chroma ? x >> d->log2_chroma_w : x;
        const int py = comp.plane == 1 || comp.plane == 2 ? y >> d->log2_chroma_h : y;
        planes[comp.plane] +=
            std::ptrdiff_t(py) * frame->linesize[comp.plane] + std::ptrdiff_t(px) * comp.step;
        moved[comp.plane] = true;
    }
    return true;
}

// A picture of 24-bit RGB (as many older codecs give) shown at its own size: its
// bytes put in place, which is what swscale does for it too, only several times
// faster. False for any other format.
bool copyPackedRgb(const AVFrame* picture, uint32_t* dst, int dstStride) {
    const AVPixelFormat format = AVPixelFormat(picture->format);
    if (format != AV_PIX_FMT_RGB24 && format != AV_PIX_FMT_BGR24) {
        return false;
    }
    const int r = format == AV_PIX_FMT_RGB24 ? 0 : 2;
    const int b = 2 - r;
    for (int y = 0; y < picture->height; ++y) {
        const uint8_t* in = picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0];
        uint32_t* out = dst + std::size_t(y) * dstStride;
        for (int x = 0; x < picture->width; ++x, in += 3) {
            out[x] = 0xFF000000u | uint32_t(in[r]) << 16 | uint32_t(in[1]) << 8 | in[b];
        }
    }
    return true;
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
        uint32_t* corner = display.pixels() + std::size_t(rect.y) * display.width() + rect.x;
        uint32_t* target = corner;
        int stride = display.width();
        if (rotation_ != 0) {
            scaled_.resize(std::size_t(scaledW) * scaledH);
            target = scaled_.data();
            stride = scaledW;
        }
        bool drawn = false;
        if (skip == 1 && scaledW == picture->width && scaledH == picture->height &&
            copyPackedRgb(picture, target, stride)) {
            drawn = true;
        } else {
            sws_.reset(sws_getCachedContext(
                sws_.release(), picture->width, rows, AVPixelFormat(picture->format), scaledW,
                scaledH, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(target), nullptr, nullptr, nullptr};
            const int dstStride[4] = {stride * 4, 0, 0, 0};
            drawn =
                sws_ && sws_scale(sws_.get(), picture->data, linesize, 0, rows, dst, dstStride) > 0;
        }
        if (drawn && rotation_ != 0) {
            turn(scaled_.data(), scaledW, scaledH, scaledW, rotation_, corner, display.width());
        }
    }
    display.notifyChanged();
}

Pixels Painter::picture(const AVFrame* frame) {
    if (!frame || !frame->data[0]) {
        return {};
    }
    return convert(frame, 0, sideways(rotation_) ? frame->height : frame->width, whole_);
}

Pixels Painter::columns(const AVFrame* frame, int first, int count) {
    if (!frame || !frame->data[0] || count <= 0) {
        return {};
    }
    const int upright = sideways(rotation_) ? frame->height : frame->width;
    const int from = int(std::max<int64_t>(first, 0));
    const int to = int(std::min<int64_t>(int64_t(first) + count, upright));
    if (from >= to) {
        return {};
    }
    return convert(frame, from, to, columns_);
}

Pixels Painter::convert(const AVFrame* frame, int from, int to, FullSize& into) {
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const bool side = sideways(rotation_);
    // The upright columns run along the decoded picture's columns, or its rows when
    // it is turned sideways; turned by 90 or 180 degrees, from its far end.
    const int along = side ? frame->height : frame->width;
    const bool reversed = rotation_ == 90 || rotation_ == 180;
    const int start = reversed ? along - to : from;
    const int end = reversed ? along - from : to;
    // The stretch converted: the wanted one with a margin, on boundaries of the
    // converter's blocks (and of every chroma subsampling), so that each pixel comes
    // out of the same arithmetic as in a conversion of the whole picture. Odd sizes
    // change how swscale steps through chroma, and some formats cannot be cut: those
    // are converted whole.
    int lo = 0;
    int hi = along;
    if (croppable(format) && along % 2 == 0) {
        lo = std::max(0, (start - kCutMargin) / kCutAlign * kCutAlign);
        hi = std::min(along, (end + kCutMargin + kCutAlign - 1) / kCutAlign * kCutAlign);
    }
    const int w = side ? frame->width : hi - lo;
    const int h = side ? hi - lo : frame->height;
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    if (!cutPlanes(frame, side ? 0 : lo, side ? lo : 0, planes)) {
        return {};
    }
    into.sws.reset(sws_getCachedContext(into.sws.release(), w, h, format, w, h, AV_PIX_FMT_BGRA,
                                        SWS_POINT, nullptr, nullptr, nullptr));
    if (!into.sws) {
        return {};
    }
    // Room for the converter's last block of a row: some write whole blocks.
    const int stride = (w + kCutAlign - 1) / kCutAlign * kCutAlign;
    into.converted.resize(std::size_t(stride) * std::size_t(h));
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(into.converted.data()), nullptr, nullptr,
                       nullptr};
    const int dstStride[4] = {stride * 4, 0, 0, 0};
    if (sws_scale(into.sws.get(), planes, frame->linesize, 0, h, dst, dstStride) <= 0) {
        return {};
    }
    const int outW = side ? h : w;
    const int outH = side ? w : h;
    const int left = reversed ? along - hi : lo;
    if (rotation_ == 0 && stride == w) {
        return Pixels{outW, outH, into.converted.data(), left};
    }
    into.out.resize(std::size_t(outW) * std::size_t(outH));
    turn(into.converted.data(), w, h, stride, rotation_, into.out.data(), outW);
    return Pixels{outW, outH, into.out.data(), left};
}

}  // namespace lumirack::engine
