// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/writer/picture_encoder.h"

#include <string>

#include "base/errors.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumirack::engine {

namespace {

[[noreturn]] void outOfMemory() {
    throw EOutOfResources("Out of memory while starting the video.");
}

// FFV1 codes slices of a picture on threads of their own: enough of them to keep
// every core busy on a large picture, few on a small one, where each slice's
// context would cost more than it gains.
int ffv1Slices(int width, int height) {
    const int64_t pixels = int64_t(width) * height;
    return pixels >= 1280 * 720 ? 24 : pixels >= 640 * 360 ? 12 : 4;
}

const AVCodec* encoderFor(VideoCodec codec) {
    return codec == VideoCodec::Ffv1 ? avcodec_find_encoder(AV_CODEC_ID_FFV1)
                                     : avcodec_find_encoder_by_name("libx264");
}

}  // namespace

PictureEncoder::PictureEncoder(const VideoWriterSettings& s, bool globalHeader) {
    const AVCodec* codec = encoderFor(s.codec);
    if (!codec) {
        throw EConvertError(std::string("This build of FFmpeg has no ") +
                            (s.codec == VideoCodec::Ffv1 ? "FFV1" : "libx264") + " encoder.");
    }
    if (s.codec == VideoCodec::H264 && (s.width % 2 != 0 || s.height % 2 != 0)) {
        throw EConvertError("H.264 in 4:2:0 needs a picture of even width and height, not " +
                            std::to_string(s.width) + " x " + std::to_string(s.height) +
                            "; write an .mkv file, which takes any size.");
    }
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_ || !frames_[0] || !frames_[1] || !packet_) {
        outOfMemory();
    }
    AVCodecContext* c = context_.get();
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{s.timeNum, s.timeDen};
    c->thread_count = 0;
    if (globalHeader) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (s.codec == VideoCodec::Ffv1) {
        // The pixels as the program holds them: B, G, R and a byte left out.
        c->pix_fmt = AV_PIX_FMT_0RGB32;
        c->colorspace = AVCOL_SPC_RGB;
        c->color_range = AVCOL_RANGE_JPEG;
        // Version 3 codes slices in parallel and checks each by its CRC.
        c->level = 3;
        c->slices = ffv1Slices(s.width, s.height);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        av_dict_set_int(&options, "crf", s.crf, 0);
    }
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        throw EConvertError(std::string("The ") + codec->name + " encoder refuses pictures of " +
                            std::to_string(s.width) + " x " + std::to_string(s.height) + ".");
    }
    for (int slot = 0; slot < kCanvases; ++slot) {
        AVFrame* f = frames_[slot].get();
        f->format = c->pix_fmt;
        f->width = s.width;
        f->height = s.height;
        f->colorspace = c->colorspace;
        f->color_range = c->color_range;
        if (av_frame_get_buffer(f, 0) < 0) {
            outOfMemory();
        }
        if (s.codec == VideoCodec::H264) {
            rgb_[slot].assign(std::size_t(s.width) * std::size_t(s.height), 0);
        }
    }
    if (s.codec == VideoCodec::H264) {
        toYuv_.reset(sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!toYuv_) {
            outOfMemory();
        }
        // From full-range RGB to BT.709 luma and chroma at limited range, as tagged.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(toYuv_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
}

VideoWriter::Canvas PictureEncoder::canvas(int slot) {
    if (!rgb_[slot].empty()) {
        return {rgb_[slot].data(), context_->width};
    }
    // The encoder may still hold the picture sent from it: a new buffer then.
    AVFrame* f = frames_[slot].get();
    if (av_frame_make_writable(f) < 0) {
        outOfMemory();
    }
    return {reinterpret_cast<uint32_t*>(f->data[0]), f->linesize[0] / 4};
}

void PictureEncoder::send(int slot, int64_t pts, const std::function<void(AVPacket*)>& deliver) {
    AVFrame* f = frames_[slot].get();
    if (!rgb_[slot].empty()) {
        // libx264 keeps the pictures it looks ahead to: a new buffer for this one.
        if (av_frame_make_writable(f) < 0) {
            outOfMemory();
        }
        const uint8_t* from[4] = {reinterpret_cast<const uint8_t*>(rgb_[slot].data())};
        const int fromStride[4] = {context_->width * 4};
        sws_scale(toYuv_.get(), from, fromStride, 0, context_->height, f->data, f->linesize);
    }
    f->pts = pts;
    if (avcodec_send_frame(context_.get(), f) < 0) {
        writeFailed();
    }
    receive(deliver);
}

void PictureEncoder::flush(const std::function<void(AVPacket*)>& deliver) {
    if (avcodec_send_frame(context_.get(), nullptr) < 0) {
        writeFailed();
    }
    receive(deliver);
}

void PictureEncoder::receive(const std::function<void(AVPacket*)>& deliver) {
    for (;;) {
        const int got = avcodec_receive_packet(context_.get(), packet_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return;
        }
        if (got < 0) {
            writeFailed();
        }
        deliver(packet_.get());
        av_packet_unref(packet_.get());
    }
}

}  // namespace lumirack::engine
