// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/swscaled.h"

#include <stdexcept>

#include "video/ffmpeg_raii.h"

namespace fixtures {

namespace {

// Picture `index` of the file's best video stream, decoded.
lumirack::av::FramePtr decoded(const std::string& path, int index) {
    using namespace lumirack;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    av::FormatPtr format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        throw std::runtime_error("no streams in " + path);
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        throw std::runtime_error("no video in " + path);
    }
    av::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot decode " + path);
    }
    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    int seen = 0;
    bool ended = false;
    while (true) {
        const int got = avcodec_receive_frame(decoder.get(), frame.get());
        if (got == 0) {
            if (seen++ == index) {
                return frame;
            }
            continue;
        }
        if (got != AVERROR(EAGAIN) || ended) {
            throw std::runtime_error("fewer pictures than asked for in " + path);
        }
        if (av_read_frame(format.get(), packet.get()) < 0) {
            ended = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
}

}  // namespace

std::vector<uint32_t> fastBilinear(const std::string& path, int index, int w, int h, int skip) {
    using namespace lumirack;
    const av::FramePtr frame = decoded(path, index);
    int linesize[4] = {};
    for (int i = 0; i < 4; ++i) {
        linesize[i] = frame->linesize[i] * skip;
    }
    const int rows = frame->height / skip;
    av::SwsPtr sws(sws_getContext(frame->width, rows, AVPixelFormat(frame->format), w, h,
                                  AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) {
        throw std::runtime_error("swscale cannot scale " + path);
    }
    std::vector<uint32_t> out(std::size_t(w) * std::size_t(h));
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, linesize, 0, rows, dst, dstStride) != h) {
        throw std::runtime_error("swscale failed on " + path);
    }
    return out;
}

}  // namespace fixtures
