// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting decoded pictures to 32-bit pixels at their own size, by swscale: the
// whole picture, or the stretch that some of its upright columns need, cut from its
// planes on the converter's block boundaries so that every pixel is the one the whole
// picture converted gives it.
//
// Luma and chroma become RGB by the colour matrix and range the picture is tagged
// with, as FFmpeg's own conversion takes them: BT.601 and limited range when
// untagged, full range for the JPEG formats. Chroma is taken as FFmpeg's own program
// takes it, by its default (bicubic) filter: at every depth and for every cut, one
// rule. (For 8-bit 4:2:0 and 4:2:2 to 32-bit pixels the converter takes no filter
// whatever it is asked: each pair of pixels has its chroma sample.)

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "video/engine/ffmpeg_raii.h"

namespace lumirack::engine {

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

// The planes of a picture, of every `skip`-th row only.
Planes planesOf(const AVFrame* frame, int skip);

// Rows top .. bottom - 1 of a picture, which convert as the whole picture's rows do:
// false when the format cannot be cut into rows, or the picture's height, the
// stretch's or its top is no multiple of its chroma's (the converter would step
// through chroma otherwise).
bool rowsOf(const Planes& picture, int top, int bottom, Planes& rows);

// How many source rows to step over per row read when scaling `height` rows down to
// `target`: a power of two that still leaves at least `target` rows. Only for
// formats whose every plane is made of rows (no palette, no bit packing).
int rowSkip(AVPixelFormat format, int height, int target);

// Columns from .. to - 1 of a picture of 24-bit RGB (as many older codecs give):
// its bytes put in place, which is what swscale does for it too, only several
// times faster. False for any other format.
bool copyPackedRgb(const Planes& picture, int from, int to, uint32_t* dst, int dstStride);

// How many pixels beyond a stretch of a picture of `format` the converter's chroma
// filter reaches, converting it to `outputFormat` at its own size: across its
// columns, or (`rows`) down its rows. 0 where each pixel takes chroma from its own
// place only (no subsampling that way, or FFmpeg's unfiltered converter); a stretch
// converted that far beyond what is handed out hands out the whole picture's pixels.
int chromaReach(int format, int outputFormat, bool rows);

// A conversion at full size, and what it hands out: valid until the same
// conversion runs again.
class FullSizeConversion {
public:
    // To 32-bit pixels (AV_PIX_FMT_BGRA), or to 16-bit samples in the machine's own
    // order, handed out as a deep view: AV_PIX_FMT_GBRP16 (planar RGB, the fastest
    // deep output of the converter, handed out as red, green, blue) or
    // AV_PIX_FMT_GRAY16 (grey alone). Columns handed out may reach beyond those asked
    // for (the view's `left` says where they start).
    explicit FullSizeConversion(int outputFormat = AV_PIX_FMT_BGRA);

    // Upright columns from .. to - 1 of the picture turned clockwise by `rotation`
    // degrees, at its own size. Not `standUp`: the conversion as stored, of the stored
    // rows (turned sideways) or columns (otherwise) lo .. hi - 1 that those columns
    // need: rows `width` pixels apart, `left` = lo. Empty when it cannot be converted.
    PictureView convert(const Planes& planes, int rotation, int from, int to, bool standUp = true);

private:
    int outputFormat_;
    int outputBytes_;  // a pixel's, converted
    av::SwsPtr sws_;
    std::vector<uint32_t> converted_;  // rows padded for the converter
    std::vector<uint32_t> out_;        // upright, rows of the width handed out
    std::vector<uint16_t> packed_;     // planar RGB as red, green, blue
    // The view of `bytes` converted, `width` pixels a row.
    PictureView viewOf(const void* bytes, int width, int height, int left) const;
    // The planes of planar RGB, rows `stride` samples apart, into packed_.
    void interleave(uint8_t* const planes[4], std::size_t stride, int w, int h);
    // What the converter was made for (a change of which makes a new one), the
    // flags it settled on (asked for again, which keeps it), and the colour
    // matrix and range it was told of (-1: none yet).
    struct Setting {
        int w = -1, h = -1, format = -1;
        int flags = 0;
        int colorspace = -1, range = -1;
    };
    Setting setting_;
};

}  // namespace lumirack::engine
