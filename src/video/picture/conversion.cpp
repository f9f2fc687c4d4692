// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/conversion.h"

#include <algorithm>
#include <cstddef>

#include "video/picture/turning.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace lumirack::engine {

namespace {

// A picture at full size is cut on multiples of this many pixels: the converter's
// blocks, which it writes whole.
constexpr int kCutAlign = 16;

// The filter FFmpeg's own program converts by: every conversion asks for it, so that
// no depth, cut or caller takes chroma otherwise.
constexpr int kChromaFilter = SWS_BICUBIC;

// Columns converted beyond a cut either side where the filter takes chroma from the
// columns around (the bicubic one reaches two chroma samples each way, four pixels
// of 4:2:0): half a block at least, a multiple of every chroma subsampling across.
constexpr int kFilterMargin = 8;

// Whether a picture of this format can be cut into columns or rows by moving its
// plane pointers (every pixel whole bytes, no palette).
bool croppable(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && d->nb_components > 0 &&
           !(d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                         AV_PIX_FMT_FLAG_BAYER));
}

// What the length of a picture along its cut must be a multiple of for the
// converter to take chroma from the same places in a stretch cut from it as in the
// whole. It steps through chroma by the ratio of the chroma samples to the pixels it
// gives them (every other one across, for RGB): exactly the subsampling when the
// length is a multiple of it and even, and a little more otherwise, which moves the
// chroma a whole column along the way.
int cutMultiple(AVPixelFormat format, bool rows) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int shift = d ? (rows ? d->log2_chroma_h : d->log2_chroma_w) : 0;
    return std::max(2, 1 << shift);
}

// The plane pointers of the picture cut at column x and row y (multiples of
// kCutAlign, or 0). False when the format cannot be cut there.
bool cutPlanes(const Planes& from, int x, int y, const uint8_t* planes[4]) {
    const AVPixelFormat format = AVPixelFormat(from.format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4; ++p) {
        planes[p] = from.data[p];
    }
    if (x == 0 && y == 0) {
        return true;
    }
    if (!d || !croppable(format)) {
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
            std::ptrdiff_t(py) * from.linesize[comp.plane] + std::ptrdiff_t(px) * comp.step;
        moved[comp.plane] = true;
    }
    return true;
}

// Whether the samples of this format are luma and chroma, which the colour matrix
// and range turn into RGB. Not RGB, a palette, one bit a pixel, CIE XYZ, nor luma
// alone: FFmpeg's conversion takes grey at full range whatever its tags, and those
// stay as they were.
bool lumaChroma(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && d->nb_components >= 3 && format != AV_PIX_FMT_XYZ12LE &&
           format != AV_PIX_FMT_XYZ12BE &&
           !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                         AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER));
}

// The JPEG formats are their plain kin at full range. The converter takes them as
// such but keeps the name it was given apart from the one it works with, and so
// would be made anew for every picture: they are handed over as what they are.
AVPixelFormat plainFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// The converter's coefficients for a picture tagged with this colour matrix, as
// FFmpeg's own conversion picks them: those of the matrix where the converter knows
// it, BT.601 for the rest (untagged, YCgCo and the matrices of the newer kinds).
const int* coefficientsOf(int colorspace) {
    const bool known = colorspace >= AVCOL_SPC_BT709 && colorspace <= AVCOL_SPC_BT2020_CL &&
                       colorspace != AVCOL_SPC_YCGCO;
    return sws_getCoefficients(known ? colorspace : AVCOL_SPC_BT470BG);
}

}  // namespace

int chromaReach(int format, int outputFormat, bool rows) {
    const AVPixelFormat plain = plainFormat(AVPixelFormat(format));
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(plain);
    if (!d || !lumaChroma(plain)) {
        return 0;
    }
    const int shift = rows ? d->log2_chroma_h : d->log2_chroma_w;
    if (shift == 0) {
        return 0;
    }
    if (outputFormat == AV_PIX_FMT_BGRA) {
        // Its converter of 8-bit 4:2:0 and 4:2:2 into packed pixels gives each pair
        // of pixels its chroma sample, asked for any filter; and packed pixels take
        // chroma a pair across, so that 4:2:x is not filtered across either.
        if (plain == AV_PIX_FMT_YUV420P || plain == AV_PIX_FMT_YUV422P ||
            plain == AV_PIX_FMT_YUVA420P || (!rows && shift == 1)) {
            return 0;
        }
    }
    // Two chroma samples each way, those of the rows; of the columns at least the
    // margin that has always been proven for 4:2:x.
    return rows ? 2 << shift : std::max(kFilterMargin, 4 << shift);
}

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

bool copyPackedRgb(const Planes& picture, int from, int to, uint32_t* dst, int dstStride) {
    const AVPixelFormat format = AVPixelFormat(picture.format);
    if (format != AV_PIX_FMT_RGB24 && format != AV_PIX_FMT_BGR24) {
        return false;
    }
    const int r = format == AV_PIX_FMT_RGB24 ? 0 : 2;
    const int b = 2 - r;
    const int n = to - from;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* in =
            picture.data[0] + std::ptrdiff_t(y) * picture.linesize[0] + std::ptrdiff_t(from) * 3;
        uint32_t* out = dst + std::size_t(y) * std::size_t(dstStride);
        for (int x = 0; x < n; ++x, in += 3) {
            out[x] = 0xFF000000u | uint32_t(in[r]) << 16 | uint32_t(in[1]) << 8 | in[b];
        }
    }
    return true;
}

Planes planesOf(const AVFrame* frame, int skip) {
    Planes p;
    p.format = frame->format;
    p.width = frame->width;
    p.height = frame->height / skip;
    for (int i = 0; i < 4; ++i) {
        p.data[i] = frame->data[i];
        p.linesize[i] = frame->linesize[i] * skip;
    }
    p.colorspace = frame->colorspace;
    p.range = frame->color_range;
    return p;
}

bool rowsOf(const Planes& picture, int top, int bottom, Planes& rows) {
    const AVPixelFormat format = AVPixelFormat(picture.format);
    const int multiple = cutMultiple(format, true);
    if (!croppable(format) || top % multiple != 0 || picture.height % multiple != 0 ||
        (bottom - top) % multiple != 0 || top < 0 || bottom > picture.height || top >= bottom) {
        return false;
    }
    rows = picture;
    const uint8_t* planes[4] = {};
    if (!cutPlanes(picture, 0, top, planes)) {
        return false;
    }
    for (int p = 0; p < 4; ++p) {
        rows.data[p] = planes[p];
    }
    rows.height = bottom - top;
    return true;
}

FullSizeConversion::FullSizeConversion(int outputFormat)
    : outputFormat_(outputFormat),
      outputBytes_(outputFormat == AV_PIX_FMT_GBRP16   ? 6
                   : outputFormat == AV_PIX_FMT_GRAY16 ? 2
                                                       : 4) {}

PictureView FullSizeConversion::viewOf(const void* bytes, int width, int height, int left) const {
    if (outputFormat_ == AV_PIX_FMT_BGRA) {
        return PictureView{width, height, static_cast<const uint32_t*>(bytes), left};
    }
    PictureView v{width, height, nullptr, left};
    v.samples = static_cast<const uint16_t*>(bytes);
    v.channels = outputBytes_ / 2;
    return v;
}

PictureView FullSizeConversion::convert(const Planes& frame, int rotation, int from, int to,
                                        bool standUp) {
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const bool side = sideways(rotation);
    // The upright columns run along the decoded picture's columns, or its rows when
    // it is turned sideways; turned by 90 or 180 degrees, from its far end.
    const int along = side ? frame.height : frame.width;
    const bool reversed = rotation == 90 || rotation == 180;
    const int start = reversed ? along - to : from;
    const int end = reversed ? along - from : to;
    // The stretch converted: the wanted one out to the boundaries of the converter's
    // blocks (and so of every chroma subsampling). At the picture's own size each
    // pixel comes from its own column's samples and its chroma's, so the pixels of a
    // stretch cut there are those of the whole picture converted, and no margin is
    // needed (one of a block either side would double what a strip of the panel
    // converts). A length that is odd or no multiple of the chroma subsampling
    // changes how swscale steps through chroma (see cutMultiple()), and some formats
    // cannot be cut: those are converted whole. Where the filter takes chroma from the
    // columns around, a margin either side keeps the cut's edge out of what is handed
    // out. The columns of a picture turned sideways are its rows: where chroma is
    // filtered down them, they are converted whole (the squares of a line, which cut
    // rows with margins of their own, are proven against the whole picture; these
    // would not be).
    const int reach = chromaReach(format, outputFormat_, side);
    int lo = 0;
    int hi = along;
    if (croppable(format) && along % cutMultiple(format, side) == 0 && !(side && reach > 0)) {
        lo = std::max(0, start / kCutAlign * kCutAlign - reach);
        hi = std::min(along, (end + kCutAlign - 1) / kCutAlign * kCutAlign + reach);
    }
    const int w = side ? frame.width : hi - lo;
    const int h = side ? hi - lo : frame.height;
    const uint8_t* planes[4] = {};
    if (!cutPlanes(frame, side ? 0 : lo, side ? lo : 0, planes)) {
        return {};
    }
    // The converter is kept from picture to picture as long as its size and format
    // stay, and asked for with the flags it settled on when it was made: it adds some
    // of its own (full chroma for 4:4:4, grey and RGB), and asked for without them it
    // would be made anew for every picture.
    Setting& setting = setting_;
    const bool same = sws_ && setting.w == w && setting.h == h && setting.format == format;
    const int flags = same ? setting.flags : kChromaFilter;
    sws_.reset(sws_getCachedContext(sws_.release(), w, h, plainFormat(format), w, h,
                                    AVPixelFormat(outputFormat_), flags, nullptr, nullptr,
                                    nullptr));
    if (!sws_) {
        setting = {};
        return {};
    }
    if (!same) {
        int64_t settled = flags;
        av_opt_get_int(sws_.get(), "sws_flags", 0, &settled);
        setting = {w, h, format, int(settled), -1, -1};
    }
    // Luma and chroma become RGB by the picture's own colour matrix and range. Telling
    // the converter rebuilds its tables: only when it is new or the tags changed,
    // never for picture after picture alike.
    if (lumaChroma(format) &&
        (setting.colorspace != frame.colorspace || setting.range != frame.range)) {
        const bool full = frame.range == AVCOL_RANGE_JPEG ||
                          (frame.range != AVCOL_RANGE_MPEG && plainFormat(format) != format);
        const int* coefficients = coefficientsOf(frame.colorspace);
        // Should it refuse, it converts as it did before it was told.
        sws_setColorspaceDetails(sws_.get(), coefficients, full ? 1 : 0, coefficients, 0, 0,
                                 1 << 16, 1 << 16);
        setting.colorspace = frame.colorspace;
        setting.range = frame.range;
    }
    // Room for the converter's last block of a row: some write whole blocks.
    const int stride = (w + kCutAlign - 1) / kCutAlign * kCutAlign;
    const bool planar = outputFormat_ == AV_PIX_FMT_GBRP16;
    // A row's bytes as converted (a plane's, for planar RGB).
    const std::size_t rowBytes = std::size_t(stride) * std::size_t(planar ? 2 : outputBytes_);
    const std::size_t words = (rowBytes + 3) / 4;
    converted_.resize(words * std::size_t(h) * (planar ? 3 : 1));
    uint8_t* base = reinterpret_cast<uint8_t*>(converted_.data());
    const std::size_t plane = words * 4 * std::size_t(h);
    uint8_t* dst[4] = {base, planar ? base + plane : nullptr, planar ? base + 2 * plane : nullptr,
                       nullptr};
    const int dstStride[4] = {int(words * 4), planar ? int(words * 4) : 0,
                              planar ? int(words * 4) : 0, 0};
    if (sws_scale(sws_.get(), planes, frame.linesize, 0, h, dst, dstStride) <= 0) {
        return {};
    }
    if (!standUp) {
        return viewOf(converted_.data(), stride, h, lo);
    }
    const uint8_t* converted = base;
    std::size_t convertedStride = words * 4;
    if (planar) {
        interleave(dst, words * 2, w, h);
        converted = reinterpret_cast<const uint8_t*>(packed_.data());
        convertedStride = std::size_t(w) * 6;
    }
    const int outW = side ? h : w;
    const int outH = side ? w : h;
    const int left = reversed ? along - hi : lo;
    if (rotation == 0 && convertedStride == std::size_t(w) * std::size_t(outputBytes_)) {
        return viewOf(converted, outW, outH, left);
    }
    if (outputFormat_ == AV_PIX_FMT_BGRA) {
        out_.resize(std::size_t(outW) * std::size_t(outH));
        turn(converted_.data(), w, h, stride, rotation, out_.data(), outW);
        return viewOf(out_.data(), outW, outH, left);
    }
    const std::size_t outBytes = std::size_t(outW) * std::size_t(outputBytes_);
    out_.resize((outBytes * std::size_t(outH) + 3) / 4);
    turnBytes(converted, w, h, convertedStride, outputBytes_, rotation,
              reinterpret_cast<uint8_t*>(out_.data()), outBytes);
    return viewOf(out_.data(), outW, outH, left);
}

void FullSizeConversion::interleave(uint8_t* const planes[4], std::size_t stride, int w, int h) {
    // Planar RGB is stored green, blue, red.
    const auto* g = reinterpret_cast<const uint16_t*>(planes[0]);
    const auto* b = reinterpret_cast<const uint16_t*>(planes[1]);
    const auto* r = reinterpret_cast<const uint16_t*>(planes[2]);
    packed_.resize(std::size_t(w) * std::size_t(h) * 3);
    uint16_t* out = packed_.data();
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            *out++ = r[row + std::size_t(x)];
            *out++ = g[row + std::size_t(x)];
            *out++ = b[row + std::size_t(x)];
        }
    }
}

}  // namespace lumirack::engine
