// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/deep_conversion.h"

#include <cstddef>

#include "video/picture/turning.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace lumirack::engine {

namespace {

// Whether any sample of the format has more than 8 bits.
bool deeperThan8(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!d) {
        return false;
    }
    for (int c = 0; c < d->nb_components; ++c) {
        if (d->comp[c].depth > 8) {
            return true;
        }
    }
    return false;
}

}  // namespace

int deepChannelsOf(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    const bool grey = d && d->nb_components <= 2 &&
                      !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                    AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
    return grey ? 1 : 3;
}

PictureView DeepConversion::convert(const Planes& planes, int rotation, int from, int to,
                                    int channels) {
    if (deeperThan8(planes.format) || channels != deepChannelsOf(planes.format)) {
        if (sideways(rotation)) {
            // The upright columns are stored rows, and the filter takes chroma across
            // rows: a stretch of them would not convert as the whole picture does.
            from = 0;
            to = planes.height;
        }
        return (channels == 1 ? grey_ : rgb_).convert(planes, rotation, from, to);
    }
    const PictureView eight = eight_.convert(planes, rotation, from, to);
    if (!eight.pixels) {
        return {};
    }
    const std::size_t count = std::size_t(eight.width) * std::size_t(eight.height);
    widened_.resize(count * std::size_t(channels));
    uint16_t* out = widened_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t p = eight.pixels[i];
        if (channels == 1) {
            // Grey comes out of the converter as equal red, green and blue.
            *out++ = uint16_t(((p >> 8) & 0xFF) * 257);
        } else {
            *out++ = uint16_t(((p >> 16) & 0xFF) * 257);
            *out++ = uint16_t(((p >> 8) & 0xFF) * 257);
            *out++ = uint16_t((p & 0xFF) * 257);
        }
    }
    PictureView v{eight.width, eight.height, nullptr, eight.left};
    v.samples = widened_.data();
    v.channels = channels;
    return v;
}

}  // namespace lumirack::engine
