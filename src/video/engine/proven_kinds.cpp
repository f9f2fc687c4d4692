// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/proven_kinds.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace lumirack::engine {

namespace {

// Where a seek's landing has been checked packet by packet: each of these has
// named a packet wrongly once (an Ogg page's or an ASF packet's payloads share
// one position) and is held by a table since.
constexpr std::array<const char*, 9> kContainers{
    "avi", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "mpeg", "mpegts", "mpegvideo", "asf",
    "flv"};

// Codecs whose keyframes have been checked as starts: H.264's and HEVC's only
// where the picture says it is a clean start (see clean_starts.h); Theora on one
// thread. A codec of pictures each decoded alone needs no such check.
constexpr std::array<AVCodecID, 17> kCodecs{
    AV_CODEC_ID_H264,       AV_CODEC_ID_HEVC,       AV_CODEC_ID_MPEG4,  AV_CODEC_ID_MSMPEG4V3,
    AV_CODEC_ID_VP8,        AV_CODEC_ID_VP9,        AV_CODEC_ID_FFV1,   AV_CODEC_ID_THEORA,
    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_H263,   AV_CODEC_ID_FLV1,
    AV_CODEC_ID_WMV2,       AV_CODEC_ID_CINEPAK,    AV_CODEC_ID_INDEO3, AV_CODEC_ID_RPZA,
    AV_CODEC_ID_MSVIDEO1};

}  // namespace

bool seeksProven(const std::string& format, AVCodecID codec) {
    if (std::find(kContainers.begin(), kContainers.end(), format) == kContainers.end()) {
        return false;
    }
    if (std::find(kCodecs.begin(), kCodecs.end(), codec) != kCodecs.end()) {
        return true;
    }
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
    return d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
}

}  // namespace lumirack::engine
