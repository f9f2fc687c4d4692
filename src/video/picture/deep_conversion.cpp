// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/deep_conversion.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace lumirack::engine {

namespace {

// Whether any sample of the format has more than 8 bits.
bool deeperThan8(int format) {
    // An unknown format gives no descriptor and is treated as 8 bits, so it takes the 32-bit path.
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
    // Grey means at most two components (grey, or grey with alpha) and none of the RGB, palette,
    // bitstream or hardware flags; a missing descriptor counts as colour.
    const bool grey = d && d->nb_components <= 2 &&
                      !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                    AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
    return grey ? 1 : 3;
}

int deepOutputOf(int format, int channels) {
    // This is the swscale route at 16 bits. It is taken for a deep source, or when the caller's
    // channel count differs from the format's own: an 8-bit grey picture asked for 3 channels goes
    // to GBRP16. Otherwise the 32-bit pixels are widened.
    if (deeperThan8(format) || channels != deepChannelsOf(format)) {
        return channels == 1 ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GBRP16;
    }
    return AV_PIX_FMT_BGRA;
}

int eightOutputOf(int format) {
    // A deep source's 8-bit picture comes from its 16-bit one (see convertEight), so both depths
    // match.
    return deeperThan8(format) ? deepOutputOf(format, deepChannelsOf(format)) : AV_PIX_FMT_BGRA;
}

PictureView DeepConversion::convertEight(const Planes& planes, int rotation, int from, int to) {
    if (!deeperThan8(planes.format)) {
        return eight_.convert(planes, rotation, from, to);
    }
    const int channels = deepChannelsOf(planes.format);
    const PictureView deep = convert(planes, rotation, from, to, channels);
    if (!deep.samples) {
        return {};
    }
    const std::size_t count = std::size_t(deep.width) * std::size_t(deep.height);
    rounded_.resize(count);
    const uint16_t* in = deep.samples;
    // The nearest 8-bit value, v / 257 rounded: never halfway for a whole v.
    const auto eight = [](uint16_t v) { return (uint32_t(v) + 128) / 257; };
    for (std::size_t i = 0; i < count; ++i) {
        if (channels == 1) {
            const uint32_t g = eight(*in++);
            // Alpha is opaque, and the grey value is copied into red, green and blue.
            rounded_[i] = 0xFF000000u | g << 16 | g << 8 | g;
        } else {
            const uint32_t r = eight(in[0]);
            const uint32_t g = eight(in[1]);
            const uint32_t b = eight(in[2]);
            in += 3;
            rounded_[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    // The view points into rounded_, so the next call overwrites it.
    return PictureView{deep.width, deep.height, rounded_.data(), deep.left};
}

PictureView DeepConversion::convert(const Planes& planes, int rotation, int from, int to,
                                    int channels) {
    // Not BGRA means swscale straight to 16 bits: grey_ for one channel, rgb_ for three.
    if (deepOutputOf(planes.format, channels) != AV_PIX_FMT_BGRA) {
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
        // Times 257 maps 0..255 onto 0..65535 exactly, e.g. 255 to 65535; convertEight's rounding
        // gives the same byte back.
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
    // The 8-bit pixels stay null; the deep view carries samples and channels. It lives in widened_
    // until the next call.
    PictureView v{eight.width, eight.height, nullptr, eight.left};
    v.samples = widened_.data();
    v.channels = channels;
    return v;
}

}  // namespace lumirack::engine
