// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_writer.h"

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "base/threads/write_behind.h"
#include "video/engine/ffmpeg_log.h"
#include "video/engine/ffmpeg_raii.h"
#include "video/writer/descriptor_io.h"
#include "video/writer/picture_encoder.h"
#include "video/writer/sound_copy.h"

namespace lumirack {

using namespace engine;

namespace {

const char* containerOf(VideoCodec codec) {
    return codec == VideoCodec::Ffv1 ? "matroska" : "mp4";
}

}  // namespace

struct VideoWriter::Impl {
    av::IoPtr io;
    av::OutputPtr out;
    std::optional<PictureEncoder> encoder;
    std::optional<SoundCopy> sound;
    AVStream* video = nullptr;
    AVRational base{1, 25};
    int64_t frameTicks = 1;
    int64_t last = 0;
    bool any = false;
    // The canvas the caller fills; the other one may be on its way to the file.
    int slot = 0;
    // Coding and writing run behind the caller, who fills the next canvas meanwhile.
    // Last: gone first, once the job in flight has ended.
    std::optional<scan::WriteBehind> behind;

    void writePacket(AVPacket* packet) {
        packet->stream_index = video->index;
        if (packet->duration <= 0) {
            packet->duration = frameTicks;
        }
        av_packet_rescale_ts(packet, base, video->time_base);
        if (av_interleaved_write_frame(out.get(), packet) < 0) {
            writeFailed();
        }
    }
};

VideoWriter::VideoWriter(int fd, const VideoWriterSettings& s) : impl_(std::make_unique<Impl>()) {
    quietFfmpegLog();
    Impl& w = *impl_;
    w.base = AVRational{s.timeNum, s.timeDen};
    w.frameTicks = std::max<int64_t>(s.frameTicks, 1);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, containerOf(s.codec), nullptr) < 0 || !raw) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    w.out.reset(raw);
    // A sound stream may start before the first picture (the samples an AAC or Opus
    // encoder primes with, shown at negative times). Moved on to start at 0, every
    // picture would sit that much later than in the input: Matroska holds a
    // block's time before its cluster's, and MP4 says it in its edit list.
    raw->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    w.encoder.emplace(s, (raw->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    w.video = avformat_new_stream(raw, nullptr);
    if (!w.video || avcodec_parameters_from_context(w.video->codecpar, w.encoder->context()) < 0) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    w.video->time_base = w.base;
    if (!s.soundOf.empty()) {
        w.sound.emplace(s.soundOf, raw, w.base, s.soundFrom);
    }
    w.io = descriptorOutput(fd);
    if (s.codec == VideoCodec::H264 && !(w.io->seekable & AVIO_SEEKABLE_NORMAL)) {
        throw EConvertError(
            "An MP4 file ends with its index, which a pipe or a FIFO cannot go back to "
            "write; write an .mkv file there.");
    }
    raw->pb = w.io.get();
    if (avformat_write_header(raw, nullptr) < 0 || !wroteAll(w.io.get())) {
        writeFailed();
    }
}

VideoWriter::~VideoWriter() {
    // Unfinished, the file is left as it stands (its caller removes it), once the
    // picture in flight is done with.
    impl_->behind.reset();
    if (impl_->out) {
        impl_->out->pb = nullptr;
    }
}

VideoWriter::Canvas VideoWriter::canvas() {
    return impl_->encoder->canvas(impl_->slot);
}

void VideoWriter::write(int64_t time) {
    Impl& w = *impl_;
    if (w.any && time <= w.last) {
        time = w.last + 1;
    }
    w.last = time;
    w.any = true;
    if (!w.behind) {
        w.behind.emplace();
    }
    // Returns once the picture before is written, and with it its canvas free.
    w.behind->post([&w, slot = w.slot, time] {
        if (w.sound) {
            w.sound->copyUntil(time);
        }
        w.encoder->send(slot, time, [&w](AVPacket* p) { w.writePacket(p); });
    });
    w.slot = (w.slot + 1) % PictureEncoder::kCanvases;
}

void VideoWriter::finish(int64_t soundUntil) {
    Impl& w = *impl_;
    if (w.behind) {
        w.behind->drain();
    }
    w.encoder->flush([&w](AVPacket* p) { w.writePacket(p); });
    if (w.sound) {
        w.sound->copyUntil(soundUntil);
    }
    if (av_write_trailer(w.out.get()) < 0 || !wroteAll(w.io.get())) {
        writeFailed();
    }
}

bool canEncode(VideoCodec codec) {
    return codec == VideoCodec::Ffv1 ? avcodec_find_encoder(AV_CODEC_ID_FFV1) != nullptr
                                     : avcodec_find_encoder_by_name("libx264") != nullptr;
}

}  // namespace lumirack
