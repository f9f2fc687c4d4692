// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/timed.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "support/fixtures.h"
#include "video/engine/ffmpeg_raii.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace fixtures {

namespace {

namespace av = lumirack::av;
namespace fs = std::filesystem;

// Encodes the fixture frames with libx264 into a container chosen from the file name's extension.
// Each picture is stamped with a caller-given time rounded to a 1/90000 s tick. write draws each
// frame in BGRA, converts it to YUV 4:2:0, sends it with its tick as pts, and writes every packet
// that comes back with the duration until the next picture. A null frame then drains the encoder's
// B-frame delay before the trailer is written. timedVideo caches files by name and times, and
// renames a finished file into place.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Fine enough that the chosen times land within a hundredth of a millisecond.
constexpr AVRational kTimeBase{1, 90000};

struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        // The I/O handle is closed only when one was opened, so a context freed before avio_open
        // still cleans up.
        if (c->pb) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

void check(int err, const char* what) {
    // Any negative FFmpeg return becomes an exception naming the step; the error code itself is
    // dropped.
    if (err < 0) {
        throw std::runtime_error(std::string("timed video: ") + what + " failed");
    }
}

// Each picture's time and how long it lasts (until the next; the last as long as
// the one before it), in the encoder's time base: a muxer that is not told counts
// the file a picture short.
using Durations = std::map<int64_t, int64_t>;

// Sends one picture (or the end, when null) and writes what the encoder gives back.
void encode(AVCodecContext* codec, AVFrame* picture, AVFormatContext* out, AVStream* stream,
            const Durations& durations) {
    // With a null picture, avcodec_send_frame starts draining, and the loop below returns at
    // AVERROR_EOF once every buffered picture is out.
    check(avcodec_send_frame(codec, picture), "encoding");
    av::PacketPtr packet = av::makePacket();
    for (;;) {
        const int err = avcodec_receive_packet(codec, packet.get());
        // EAGAIN means the encoder needs more pictures first, which is common while B-frames hold
        // output back.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            return;
        }
        check(err, "encoding");
        // Looked up before rescaling, because the map's keys are encoder ticks. A pts not in the
        // map keeps the encoder's own duration.
        if (auto d = durations.find(packet->pts); d != durations.end()) {
            packet->duration = d->second;
        }
        // The muxer may change stream->time_base when it writes the header, so packets are
        // rescaled even though both time bases start at 1/90000.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(out, packet.get()), "writing");
    }
}

void write(const std::string& path, const std::vector<double>& times) {
    // The encoder's settings and statistics are no news in a test's output.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    // With no format and no format name given, FFmpeg guesses the container from the path's
    // extension.
    check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), "the container");
    OutputPtr out(raw);
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        throw std::runtime_error("timed video: no H.264 encoder");
    }
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    av::CodecPtr codec(avcodec_alloc_context3(h264));
    if (!stream || !codec) {
        throw std::runtime_error("timed video: out of memory");
    }
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = kTimeBase;
    // The encoder's rate control wants a rate; the times are what the file keeps.
    codec->framerate = {25, 1};
    // Keyframes every 24 pictures and up to 2 B-frames make decode order differ from presentation
    // order.
    codec->gop_size = 24;
    codec->max_b_frames = 2;
    // Containers that keep codec setup in their header get it as extradata rather than inside the
    // stream.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    av_opt_set(codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec->priv_data, "x264-params", "log=-1", 0);
    av_opt_set(codec->priv_data, "crf", "18", 0);
    check(avcodec_open2(codec.get(), h264, nullptr), "opening the encoder");
    // Copied after the encoder is opened, so the stream receives the encoder's extradata.
    check(avcodec_parameters_from_context(stream->codecpar, codec.get()), "the stream");
    stream->time_base = kTimeBase;
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "opening the file");
    check(avformat_write_header(out.get(), nullptr), "the header");

    av::FramePtr bgra = av::makeFrame();
    av::FramePtr yuv = av::makeFrame();
    bgra->format = AV_PIX_FMT_BGRA;
    yuv->format = AV_PIX_FMT_YUV420P;
    for (AVFrame* f : {bgra.get(), yuv.get()}) {
        f->width = kWidth;
        f->height = kHeight;
        check(av_frame_get_buffer(f, 0), "a picture");
    }
    av::SwsPtr scale(sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) {
        throw std::runtime_error("timed video: no scaler");
    }
    std::vector<int64_t> ticks;
    for (double t : times) {
        // For example, 0.04 s becomes 3600 ticks and 1/3 s becomes 30000.
        ticks.push_back(std::llround(t * kTimeBase.den / kTimeBase.num));
    }
    Durations durations;
    // Ticks 0, 3600 and 9000 give durations 3600, 5400 and 5400. A single picture gets 90000 / 25
    // = 3600.
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        durations[ticks[k]] = k + 1 < ticks.size() ? ticks[k + 1] - ticks[k]
                              : k > 0              ? ticks[k] - ticks[k - 1]
                                                   : kTimeBase.den / 25;
    }
    for (std::size_t k = 0; k < times.size(); ++k) {
        for (int y = 0; y < kHeight; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(bgra->data[0] + std::ptrdiff_t(y) * bgra->linesize[0]);
            for (int x = 0; x < kWidth; ++x) {
                // The picture shown at times[k] is fixture frame k.
                row[x] = framePixel(int(k), x, y, kWidth, kHeight);
            }
        }
        // The encoder may still hold the previous buffer, so a fresh one is taken if needed before
        // it is overwritten.
        check(av_frame_make_writable(yuv.get()), "a picture");
        sws_scale(scale.get(), bgra->data, bgra->linesize, 0, kHeight, yuv->data, yuv->linesize);
        yuv->pts = ticks[k];
        encode(codec.get(), yuv.get(), out.get(), stream, durations);
    }
    encode(codec.get(), nullptr, out.get(), stream, durations);
    check(av_write_trailer(out.get()), "the trailer");
}

}  // namespace

std::string timedVideo(const std::string& name, const std::vector<double>& times) {
    // The key holds the name, an encoder-settings tag and each time to six decimals, so times
    // closer than a microsecond share a cached file.
    std::vector<std::string> key = {name, "h264-b2-crf18-timed"};
    for (double t : times) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", t);
        key.emplace_back(text);
    }
    const std::string path = cachedPath(name, key);
    if (fs::exists(path)) {
        return path;
    }
    // Written under a private name and renamed, as the other fixtures are.
    const std::string tmp = tempPath("partial" + fs::path(name).extension().string());
    try {
        write(tmp, times);
    } catch (...) {
        fs::remove(tmp);
        throw;
    }
    fs::rename(tmp, path);
    return path;
}

}  // namespace fixtures
