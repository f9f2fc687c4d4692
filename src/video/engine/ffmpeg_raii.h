// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One owner for every FFmpeg object: a deleter per type. Included only by the video
// engine's inner units (media file, decoder, painter, B-frame unpacker, writer) and the tests
// of those units, never by the facade's headers (video_device.h, player.h,
// display_surface.h), so that FFmpeg's headers stay out of everything the rest of the
// program includes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace lumirack::av {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BsfFreer {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
// A file being written: its muxer's context, opened by avformat_alloc_output_context2().
struct OutputFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
// An I/O context of our own (avio_alloc_context()), with the buffer it holds.
struct IoFreer {
    void operator()(AVIOContext* io) const {
        if (io) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFreer>;
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFreer>;

inline FramePtr makeFrame() {
    return FramePtr(av_frame_alloc());
}
inline PacketPtr makePacket() {
    return PacketPtr(av_packet_alloc());
}

}  // namespace lumirack::av
