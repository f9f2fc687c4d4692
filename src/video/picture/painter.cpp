// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/painter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "video/display_surface.h"

extern "C" {
#include <libavutil/opt.h>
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

// A picture at full size is cut on multiples of this many pixels: the converter's
// blocks, which it writes whole.
constexpr int kCutAlign = 16;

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
bool cutPlanes(const Painter::Planes& from, int x, int y, const uint8_t* planes[4]) {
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

// Columns from .. to - 1 of a picture of 24-bit RGB (as many older codecs give):
// its bytes put in place, which is what swscale does for it too, only several
// times faster. False for any other format.
bool copyPackedRgb(const Painter::Planes& picture, int from, int to, uint32_t* dst, int dstStride) {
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

// The planes of a picture, of every `skip`-th row only.
Painter::Planes planesOf(const AVFrame* frame, int skip) {
    Painter::Planes p;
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

// The filters' weights are fixed point: kOne is a weight of 1. Eight bits, so that
// a channel times a weight, and any sum of those with weights that add up to kOne,
// fits in 16 bits: the four channels of a pixel are weighed at once, each in its
// own 16 bits of one 64-bit word.
constexpr int kShift = 8;
constexpr int kOne = 1 << kShift;
// The widest filter, in source samples either side: at most 4 taps.
constexpr double kMaxRadius = 2.0;
constexpr int kMaxTaps = 4;

// 0xAARRGGBB spread to 0x00AA00RR00GG00BB, and back.
inline uint64_t spread(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}
inline uint32_t packed(uint64_t x) {
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    return uint32_t(x | x >> 16);
}

// The weighted sum of N spread pixels `step` apart, rounded to 8 bits a channel.
template <int N>
inline uint64_t weigh(const uint64_t* p, std::ptrdiff_t step, const int* w) {
    uint64_t sum = 0x0080008000800080ull;  // a half of each channel's last bit
    for (int k = 0; k < N; ++k) {
        sum += p[k * step] * uint64_t(w[k]);
    }
    return (sum >> kShift) & 0x00FF00FF00FF00FFull;
}

// Two spread pixels side by side, eight 16-bit lanes: what one vector instruction
// weighs at once. The same sums as weigh()'s, which never carry from lane to lane.
typedef uint16_t Lanes __attribute__((vector_size(16)));

inline Lanes lanesOf(uint64_t a, uint64_t b) {
    const uint64_t v[2] = {a, b};
    Lanes l;
    std::memcpy(&l, v, sizeof l);
    return l;
}
inline void store(const Lanes& l, uint64_t* a, uint64_t* b) {
    uint64_t v[2];
    std::memcpy(v, &l, sizeof v);
    *a = v[0];
    *b = v[1];
}
constexpr Lanes kHalf = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
// The bytes of two 0xAARRGGBB pixels as they lie in memory, B first: widened to
// lanes, they are the two pixels spread.
typedef uint8_t Bytes __attribute__((vector_size(8)));

// n pixels spread, from `in` on: spread() two at a time.
void spreadRow(const uint32_t* in, int n, uint64_t* out) {
    int x = 0;
    for (; x + 1 < n; x += 2) {
        Bytes b;
        std::memcpy(&b, in + x, sizeof b);
        const Lanes l = __builtin_convertvector(b, Lanes);
        std::memcpy(out + x, &l, sizeof l);
    }
    if (x < n) {
        out[x] = spread(in[x]);
    }
}
// Two spread pixels of 8 bits a channel packed again: packed() of each.
inline void pack(const Lanes& l, uint32_t* out) {
    const Bytes b = __builtin_convertvector(l, Bytes);
    std::memcpy(out, &b, sizeof b);
}

// Output samples x0 .. x1 - 1 of a row scaled across, from spread source samples
// (the first of them sample `from`), N taps each: two at a time. Into `out` (sample
// x0 first) spread, for the scaling down to weigh; or, as 32-bit pixels, straight
// into the panel's row where the rows need no scaling down, which spares a store and
// a load of every sample and their packing one by one.
template <int N, typename Out>
void across(const Painter::Taps& t, const uint64_t* in, int from, int x0, int x1, Out* out) {
    static_assert(std::is_same_v<Out, uint64_t> || std::is_same_v<Out, uint32_t>);
    constexpr bool kPacked = std::is_same_v<Out, uint32_t>;
    int x = x0;
    for (; x + 1 < x1; x += 2) {
        const uint64_t* a = in + (t.first[std::size_t(x)] - from);
        const uint64_t* b = in + (t.first[std::size_t(x) + 1] - from);
        const uint64_t* wa = &t.lanes[std::size_t(x) * std::size_t(N)];
        const uint64_t* wb = wa + N;
        Lanes sum = kHalf;
        for (int k = 0; k < N; ++k) {
            sum += lanesOf(a[k], b[k]) * lanesOf(wa[k], wb[k]);
        }
        if constexpr (kPacked) {
            pack(sum >> kShift, &out[x - x0]);
        } else {
            store(sum >> kShift, &out[x - x0], &out[x - x0 + 1]);
        }
    }
    if (x < x1) {
        const uint64_t v = weigh<N>(in + (t.first[std::size_t(x)] - from), 1,
                                    &t.weight[std::size_t(x) * std::size_t(N)]);
        if constexpr (kPacked) {
            out[x - x0] = packed(v);
        } else {
            out[x - x0] = v;
        }
    }
}

// A row of n samples scaled down from rows `step` apart, N taps each: two at a time.
template <int N>
void down(const uint64_t* in, std::ptrdiff_t step, const int* w, int n, uint32_t* out) {
    Lanes weights[N];
    for (int k = 0; k < N; ++k) {
        const uint64_t lane = uint64_t(w[k]) * 0x0001000100010001ull;
        weights[k] = lanesOf(lane, lane);
    }
    int x = 0;
    for (; x + 1 < n; x += 2) {
        Lanes sum = kHalf;
        for (int k = 0; k < N; ++k) {
            const uint64_t* p = in + x + k * step;
            sum += lanesOf(p[0], p[1]) * weights[k];
        }
        pack(sum >> kShift, out + x);
    }
    if (x < n) {
        out[x] = packed(weigh<N>(in + x, step, w));
    }
}

// The same for the taps a filter has.
template <int N = kMaxTaps, typename Out>
void acrossBy(int taps, const Painter::Taps& t, const uint64_t* in, int from, int x0, int x1,
              Out* out) {
    if constexpr (N > 1) {
        if (taps < N) {
            acrossBy<N - 1>(taps, t, in, from, x0, x1, out);
            return;
        }
    }
    across<N>(t, in, from, x0, x1, out);
}
template <int N = kMaxTaps>
void downBy(int taps, const uint64_t* in, std::ptrdiff_t step, const int* w, int n, uint32_t* out) {
    if constexpr (N > 1) {
        if (taps < N) {
            downBy<N - 1>(taps, in, step, w, n, out);
            return;
        }
    }
    down<N>(in, step, w, n, out);
}

// A column of the panel, every `stride` pixels from `out`, scaled down from the
// samples `in` (the first of them sample `from`) by the filter's N taps.
template <int N>
void columnDown(const Painter::Taps& t, const uint64_t* in, int from, uint32_t* out, int stride) {
    for (int y = 0; y < t.to; ++y) {
        out[std::size_t(y) * std::size_t(stride)] = packed(
            weigh<N>(in + (t.first[std::size_t(y)] - from), 1, &t.weight[std::size_t(y) * N]));
    }
}
template <int N = kMaxTaps>
void columnDownBy(int taps, const Painter::Taps& t, const uint64_t* in, int from, uint32_t* out,
                  int stride) {
    if constexpr (N > 1) {
        if (taps < N) {
            columnDownBy<N - 1>(taps, t, in, from, out, stride);
            return;
        }
    }
    columnDown<N>(t, in, from, out, stride);
}

// A triangle filter as wide as the scale (one sample either side at least, and
// two at most: shrinking by more than that, most samples weigh in and the painting
// stays quick); at the edges the samples beyond repeat the edge's.
Painter::Taps makeTaps(int from, int to) {
    Painter::Taps t;
    t.from = from;
    t.to = to;
    if (from == to) {
        t.size = 1;
        t.first.resize(std::size_t(to));
        for (int i = 0; i < to; ++i) {
            t.first[std::size_t(i)] = i;
        }
        t.weight.assign(std::size_t(to), kOne);
        t.lanes.assign(std::size_t(to), uint64_t(kOne) * 0x0001000100010001ull);
        return t;
    }
    const double ratio = double(from) / double(to);
    const double radius = std::clamp(ratio, 1.0, kMaxRadius);
    // The samples nearer the centre than the radius, the only ones that weigh in:
    // the first lies past centre - radius, so this many reach to centre + radius.
    const int reach = int(std::ceil(2 * radius));
    t.size = std::min(reach, from);
    t.first.resize(std::size_t(to));
    t.weight.assign(std::size_t(to) * std::size_t(t.size), 0);
    std::vector<double> w(std::size_t(t.size));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const int lo = int(std::floor(centre - radius)) + 1;
        const int start = std::clamp(lo, 0, from - t.size);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0;
        for (int k = 0; k < reach; ++k) {
            const double v = std::max(0.0, 1.0 - std::abs(lo + k - centre) / radius);
            w[std::size_t(std::clamp(lo + k, 0, from - 1) - start)] += v;
            sum += v;
        }
        int* out = &t.weight[std::size_t(i) * std::size_t(t.size)];
        int total = 0;
        int heaviest = 0;
        for (int k = 0; k < t.size; ++k) {
            out[k] = int(std::lround(w[std::size_t(k)] / sum * kOne));
            total += out[k];
            heaviest = out[k] > out[heaviest] ? k : heaviest;
        }
        out[heaviest] += kOne - total;
        t.first[std::size_t(i)] = start;
    }
    t.lanes.resize(t.weight.size());
    for (std::size_t k = 0; k < t.weight.size(); ++k) {
        t.lanes[k] = uint64_t(t.weight[k]) * 0x0001000100010001ull;
    }
    return t;
}

}  // namespace

void Painter::drawOnly(int first, int count) {
    onlyFirst_ = first;
    onlyCount_ = count;
}

void Painter::paint(DisplaySurface& display, const AVFrame* picture, bool face) {
    const bool has = picture && picture->data[0];
    int first = 0;
    int last = display.width();
    if (onlyCount_ >= 0) {
        first = std::clamp(onlyFirst_, 0, display.width());
        last = int(std::clamp<int64_t>(int64_t(onlyFirst_) + onlyCount_, first, display.width()));
    }
    if (face || !has) {
        display.paintFace(first, last - first);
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
        const double fit = std::min(display.width() / shapeW, display.height() / shapeH);
        const int w = std::clamp(int(std::lround(shapeW * fit)), 1, display.width());
        const int h = std::clamp(int(std::lround(shapeH * fit)), 1, display.height());
        const Rect rect{(display.width() - w) / 2, (display.height() - h) / 2, w, h};
        if (!(rect == lastRect_) && !face) {
            display.paintFace(first, last - first);
        }
        lastRect_ = rect;
        const int x0 = std::clamp(first - rect.x, 0, rect.w);
        const int x1 = std::clamp(last - rect.x, 0, rect.w);
        if (x0 < x1 && !(rotation_ == 0 && copyAtPanelSize(display, picture, rect, x0, x1))) {
            scale(display, picture, rect, x0, x1);
        }
    }
    display.notifyChanged();
}

bool Painter::copyAtPanelSize(DisplaySurface& display, const AVFrame* picture, const Rect& rect,
                              int x0, int x1) {
    if (rect.w != picture->width || rect.h != picture->height) {
        return false;
    }
    const int stride = display.width();
    uint32_t* corner = display.pixels() + std::size_t(rect.y) * std::size_t(stride) + rect.x;
    return copyPackedRgb(planesOf(picture, 1), x0, x1, corner + x0, stride);
}

void Painter::scale(DisplaySurface& display, const AVFrame* picture, const Rect& rect, int x0,
                    int x1) {
    const bool side = sideways(rotation_);
    // The conversion runs once per step on the cores the decoder uses, so where the
    // panel has far fewer rows than the picture, every second (or fourth...) row only
    // is converted, which is also one field of an interlaced picture. Not of a
    // picture turned sideways: its rows are the upright picture's columns.
    const int skip = side ? 1 : rowSkip(AVPixelFormat(picture->format), picture->height, rect.h);
    const Planes planes = planesOf(picture, skip);
    const int uprightW = side ? planes.height : planes.width;
    const int uprightH = side ? planes.width : planes.height;
    if (uprightW <= 0 || uprightH <= 0) {
        return;
    }
    if (across_.from != uprightW || across_.to != rect.w) {
        across_ = makeTaps(uprightW, rect.w);
    }
    if (down_.from != uprightH || down_.to != rect.h) {
        down_ = makeTaps(uprightH, rect.h);
    }
    const int stride = display.width();
    uint32_t* corner = display.pixels() + std::size_t(rect.y) * std::size_t(stride) + rect.x;
    const int n = x1 - x0;
    const bool acrossSame = uprightW == rect.w;
    const bool downSame = uprightH == rect.h;
    // The upright picture's columns that these take, converted at its own size.
    const int from = across_.first[std::size_t(x0)];
    const int to = across_.first[std::size_t(x1 - 1)] + across_.size;
    if (side) {
        // Left as stored, where the upright picture's rows are columns: the rows
        // scaling across weighs are read in order, and turning it costs more than
        // all the rest.
        const PictureView stored = convert(planes, from, to, panel_, false);
        if (stored.pixels) {
            scaleSideways(stored, corner, stride, x0, x1);
        }
        return;
    }
    // Upright, or turned half round and also left as stored: then upright row y is
    // the stored row as far from the bottom, read from its end.
    const PictureView stored = convert(planes, from, to, panel_, false);
    if (!stored.pixels) {
        return;
    }
    const bool halfRound = rotation_ == 180;
    // Upright row y from upright column `from` on; turned half round, its next
    // column lies before it.
    const auto uprightRow = [&](int y) {
        return halfRound
                   ? stored.pixels + std::size_t(uprightH - 1 - y) * std::size_t(stored.width) +
                         (uprightW - 1 - from - stored.left)
                   : stored.pixels + std::size_t(y) * std::size_t(stored.width) +
                         (from - stored.left);
    };
    // `count` pixels of an upright row, spread.
    const auto spreadUpright = [&](const uint32_t* at, int count, uint64_t* to) {
        if (halfRound) {
            for (int x = 0; x < count; ++x) {
                to[x] = spread(*(at - x));
            }
        } else {
            spreadRow(at, count, to);
        }
    };
    // An upright row scaled across into `out`: spread samples, or the panel's pixels.
    spreadRow_.resize(std::size_t(to - from));
    const auto scaleAcross = [&](const uint32_t* in, auto* out) {
        spreadUpright(in, to - from, spreadRow_.data());
        acrossBy(across_.size, across_, spreadRow_.data(), from, x0, x1, out);
    };
    if (downSame) {
        // The rows as they are: each straight into the panel, copied where the
        // columns are as they are too (the filters would give the same pixels), else
        // scaled across.
        for (int y = 0; y < rect.h; ++y) {
            const uint32_t* in = uprightRow(y);
            uint32_t* out = corner + std::size_t(y) * std::size_t(stride) + x0;
            if (!acrossSame) {
                scaleAcross(in, out);
            } else if (halfRound) {
                for (int x = 0; x < n; ++x) {
                    out[x] = *(in - x);
                }
            } else {
                std::memcpy(out, in, std::size_t(n) * sizeof *out);
            }
        }
        return;
    }
    // Scaled across, the rows the scaling down takes...
    const int rowFirst = down_.first.front();
    const int rowEnd = down_.first.back() + down_.size;
    const std::size_t n64 = std::size_t(n);
    acrossRows_.resize(std::size_t(rowEnd - rowFirst) * n64);
    for (int y = rowFirst; y < rowEnd; ++y) {
        const uint32_t* in = uprightRow(y);
        uint64_t* out = acrossRows_.data() + std::size_t(y - rowFirst) * n64;
        if (acrossSame) {
            // Across as it is, the columns drawn are the ones converted.
            spreadUpright(in, n, out);
        } else {
            scaleAcross(in, out);
        }
    }
    // ...then down, into the panel.
    for (int y = 0; y < rect.h; ++y) {
        uint32_t* out = corner + std::size_t(y) * std::size_t(stride) + x0;
        const uint64_t* in =
            acrossRows_.data() + std::size_t(down_.first[std::size_t(y)] - rowFirst) * n64;
        downBy(down_.size, in, std::ptrdiff_t(n),
               &down_.weight[std::size_t(y) * std::size_t(down_.size)], n, out);
    }
}

void Painter::scaleSideways(const PictureView& stored, uint32_t* corner, int stride, int x0,
                            int x1) {
    // Upright column x is stored row x (turned by 270 degrees) or the last but x (by
    // 90); upright row y stored column y (by 90) or the last but y (by 270).
    const int storedW = down_.from;
    const int storedRows = across_.from;
    const int rowFirst = down_.first.front();
    const int rowEnd = down_.first.back() + down_.size;
    const std::size_t rows = std::size_t(rowEnd - rowFirst);
    acrossRows_.resize(rows);
    for (int x = x0; x < x1; ++x) {
        // Upright column x scaled across: the stored rows its taps take, weighed
        // along the upright rows the scaling down takes...
        std::fill(acrossRows_.begin(), acrossRows_.end(), 0x0080008000800080ull);
        const int* w = &across_.weight[std::size_t(x) * std::size_t(across_.size)];
        for (int k = 0; k < across_.size; ++k) {
            const int column = across_.first[std::size_t(x)] + k;
            const int row = rotation_ == 90 ? storedRows - 1 - column : column;
            const uint32_t* in =
                stored.pixels + std::size_t(row - stored.left) * std::size_t(stored.width);
            const uint64_t weight = uint64_t(w[k]);
            if (rotation_ == 90) {
                for (std::size_t y = 0; y < rows; ++y) {
                    acrossRows_[y] += spread(in[std::size_t(rowFirst) + y]) * weight;
                }
            } else {
                const uint32_t* last = in + (storedW - 1 - rowFirst);
                for (std::size_t y = 0; y < rows; ++y) {
                    acrossRows_[y] += spread(*(last - y)) * weight;
                }
            }
        }
        for (uint64_t& v : acrossRows_) {
            v = (v >> kShift) & 0x00FF00FF00FF00FFull;
        }
        // ...then down, into the panel's column.
        columnDownBy(down_.size, down_, acrossRows_.data(), rowFirst, corner + x, stride);
    }
}

PictureView Painter::picture(const AVFrame* frame) {
    if (!frame || !frame->data[0]) {
        return {};
    }
    return convert(planesOf(frame, 1), 0, sideways(rotation_) ? frame->height : frame->width,
                   whole_);
}

PictureView Painter::columns(const AVFrame* frame, DisplayRank shown, int first, int count) {
    if (shown.valid() && shown == columnsRank_ && first == columnsFirst_ &&
        count == columnsCount_) {
        return columnsView_;
    }
    columnsView_ = {};
    columnsRank_ = shown;
    columnsFirst_ = first;
    columnsCount_ = count;
    if (!frame || !frame->data[0] || count <= 0) {
        return {};
    }
    const int upright = sideways(rotation_) ? frame->height : frame->width;
    const int from = int(std::max<int64_t>(first, 0));
    const int to = int(std::min<int64_t>(int64_t(first) + count, upright));
    if (from >= to) {
        return {};
    }
    columnsView_ = convert(planesOf(frame, 1), from, to, columns_);
    return columnsView_;
}

PictureView Painter::convert(const Planes& frame, int from, int to, FullSize& into, bool standUp) {
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const bool side = sideways(rotation_);
    // The upright columns run along the decoded picture's columns, or its rows when
    // it is turned sideways; turned by 90 or 180 degrees, from its far end.
    const int along = side ? frame.height : frame.width;
    const bool reversed = rotation_ == 90 || rotation_ == 180;
    const int start = reversed ? along - to : from;
    const int end = reversed ? along - from : to;
    // The stretch converted: the wanted one out to the boundaries of the converter's
    // blocks (and so of every chroma subsampling). At the picture's own size each
    // pixel comes from its own column's samples and its chroma's, so the pixels of a
    // stretch cut there are those of the whole picture converted, and no margin is
    // needed (one of a block either side would double what a strip of the panel
    // converts). A length that is odd or no multiple of the chroma subsampling
    // changes how swscale steps through chroma (see cutMultiple()), and some formats
    // cannot be cut: those are converted whole.
    int lo = 0;
    int hi = along;
    if (croppable(format) && along % cutMultiple(format, side) == 0) {
        lo = std::max(0, start / kCutAlign * kCutAlign);
        hi = std::min(along, (end + kCutAlign - 1) / kCutAlign * kCutAlign);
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
    FullSize::Setting& setting = into.setting;
    const bool same = into.sws && setting.w == w && setting.h == h && setting.format == format;
    const int flags = same ? setting.flags : SWS_POINT;
    into.sws.reset(sws_getCachedContext(into.sws.release(), w, h, plainFormat(format), w, h,
                                        AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
    if (!into.sws) {
        setting = {};
        return {};
    }
    if (!same) {
        int64_t settled = flags;
        av_opt_get_int(into.sws.get(), "sws_flags", 0, &settled);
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
        sws_setColorspaceDetails(into.sws.get(), coefficients, full ? 1 : 0, coefficients, 0, 0,
                                 1 << 16, 1 << 16);
        setting.colorspace = frame.colorspace;
        setting.range = frame.range;
    }
    // Room for the converter's last block of a row: some write whole blocks.
    const int stride = (w + kCutAlign - 1) / kCutAlign * kCutAlign;
    into.converted.resize(std::size_t(stride) * std::size_t(h));
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(into.converted.data()), nullptr, nullptr,
                       nullptr};
    const int dstStride[4] = {stride * 4, 0, 0, 0};
    if (sws_scale(into.sws.get(), planes, frame.linesize, 0, h, dst, dstStride) <= 0) {
        return {};
    }
    if (!standUp) {
        return PictureView{stride, h, into.converted.data(), lo};
    }
    const int outW = side ? h : w;
    const int outH = side ? w : h;
    const int left = reversed ? along - hi : lo;
    if (rotation_ == 0 && stride == w) {
        return PictureView{outW, outH, into.converted.data(), left};
    }
    into.out.resize(std::size_t(outW) * std::size_t(outH));
    turn(into.converted.data(), w, h, stride, rotation_, into.out.data(), outW);
    return PictureView{outW, outH, into.out.data(), left};
}

}  // namespace lumirack::engine
