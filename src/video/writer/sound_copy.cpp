// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/writer/sound_copy.h"

#include <limits>
#include <string>

#include "base/errors.h"

namespace lumirack::engine {

namespace {

std::string containerName(const AVFormatContext* out) {
    const std::string name = out->oformat->name;
    return name == "mp4" ? "an MP4 file" : name == "matroska" ? "a Matroska file" : name;
}

std::string refusal(const std::string& path, AVCodecID id, const AVFormatContext* out) {
    const bool mp4 = std::string(out->oformat->name) == "mp4";
    return "The sound of \"" + path + "\" (" + avcodec_get_name(id) + ") cannot be copied into " +
           containerName(out) + (mp4 ? "; write an .mkv file, which holds it." : ".");
}

// Whether a file of `format` takes a stream of these parameters, as its header says:
// a muxer may list a codec that it writes only when asked for experimental features
// (FLAC in MP4), and only its header finds that out. Tried on a header in memory,
// before the file's own, so that the run is refused with the codec's name and not
// with a write error.
bool headerTakes(const AVOutputFormat* format, const AVStream* in) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, format, nullptr, nullptr) < 0 || !raw) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    const av::OutputPtr trial(raw);
    AVStream* copy = avformat_new_stream(raw, nullptr);
    if (!copy || avcodec_parameters_copy(copy->codecpar, in->codecpar) < 0 ||
        avio_open_dyn_buf(&raw->pb) < 0) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    copy->codecpar->codec_tag = 0;
    copy->time_base = in->time_base;
    const int written = avformat_write_header(raw, nullptr);
    uint8_t* bytes = nullptr;
    avio_close_dyn_buf(raw->pb, &bytes);
    av_free(bytes);
    raw->pb = nullptr;
    return written >= 0;
}

}  // namespace

SoundCopy::SoundCopy(const std::string& path, AVFormatContext* out, AVRational base, int64_t from)
    : out_(out), input_(InputCopy::of(path)), base_(base), from_(from) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, input_->path().c_str(), nullptr, nullptr) < 0) {
        throw EMCIDeviceError("The sound of \"" + path + "\" cannot be read.");
    }
    in_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        throw EMCIDeviceError("The sound of \"" + path + "\" cannot be read.");
    }
    if (!held_) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    outIndex_.assign(raw->nb_streams, -1);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* in = raw->streams[i];
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        const AVCodecID id = in->codecpar->codec_id;
        // 0: the container has no way to hold it; below 0: it does not say, and
        // its header will.
        if (avformat_query_codec(out->oformat, id, FF_COMPLIANCE_NORMAL) == 0 ||
            !headerTakes(out->oformat, in)) {
            throw EConvertError(refusal(path, id, out));
        }
        AVStream* copy = avformat_new_stream(out, nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, in->codecpar) < 0) {
            throw EOutOfResources("Out of memory while starting the video.");
        }
        // The input container's tag for the codec may mean nothing in ours.
        copy->codecpar->codec_tag = 0;
        copy->time_base = in->time_base;
        copy->disposition = in->disposition;
        av_dict_copy(&copy->metadata, in->metadata, 0);
        outIndex_[i] = copy->index;
    }
    lastDts_.assign(out->nb_streams, std::numeric_limits<int64_t>::min());
    ahead_.assign(out->nb_streams, AVRational{0, 1});
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVCodecParameters* par = raw->streams[i]->codecpar;
        // Matroska says how many samples an Opus decoder primes with, and its reader
        // takes them off every time it reads; its writer does not add them on, so
        // the sound would be heard that much early beside the pictures.
        if (outIndex_[i] >= 0 && std::string(out->oformat->name) == "matroska" &&
            par->codec_id == AV_CODEC_ID_OPUS && par->initial_padding > 0 && par->sample_rate > 0) {
            ahead_[std::size_t(outIndex_[i])] = AVRational{par->initial_padding, par->sample_rate};
        }
    }
}

bool SoundCopy::readAhead() {
    while (!ended_) {
        // A read that fails is the end of what can be copied: the end, or damage.
        if (av_read_frame(in_.get(), held_.get()) < 0) {
            ended_ = true;
            break;
        }
        const unsigned s = unsigned(held_->stream_index);
        if (s < outIndex_.size() && outIndex_[s] >= 0 &&
            (held_->pts != AV_NOPTS_VALUE || held_->dts != AV_NOPTS_VALUE)) {
            if (heldTime() >= from_) {
                holding_ = true;
                return true;
            }
        }
        av_packet_unref(held_.get());
    }
    av_packet_unref(held_.get());
    return false;
}

int64_t SoundCopy::heldTime() const {
    const int64_t t = held_->pts != AV_NOPTS_VALUE ? held_->pts : held_->dts;
    return av_rescale_q(t, in_->streams[held_->stream_index]->time_base, base_);
}

void SoundCopy::copyUntil(int64_t time) {
    for (;;) {
        if (!holding_ && !readAhead()) {
            return;
        }
        if (heldTime() >= time) {
            return;
        }
        holding_ = false;
        const AVStream* in = in_->streams[held_->stream_index];
        const int index = outIndex_[unsigned(held_->stream_index)];
        AVStream* out = out_->streams[index];
        held_->stream_index = index;
        held_->pos = -1;
        av_packet_rescale_ts(held_.get(), in->time_base, out->time_base);
        const AVRational ahead = ahead_[std::size_t(index)];
        if (ahead.num > 0) {
            const int64_t by = av_rescale_q(ahead.num, AVRational{1, ahead.den}, out->time_base);
            held_->pts = held_->pts != AV_NOPTS_VALUE ? held_->pts + by : held_->pts;
            held_->dts = held_->dts != AV_NOPTS_VALUE ? held_->dts + by : held_->dts;
        }
        // A damaged stream's time that goes back would stop the muxer: passed over.
        const int64_t dts = held_->dts != AV_NOPTS_VALUE ? held_->dts : held_->pts;
        if (dts <= lastDts_[std::size_t(index)]) {
            av_packet_unref(held_.get());
            continue;
        }
        lastDts_[std::size_t(index)] = dts;
        if (av_interleaved_write_frame(out_, held_.get()) < 0) {
            writeFailed();
        }
    }
}

}  // namespace lumirack::engine
