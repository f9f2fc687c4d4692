// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/sound_track.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "base/errors.h"
#include "base/fs/input_copy.h"
#include "video/engine/ffmpeg_log.h"
#include "video/engine/ffmpeg_raii.h"

namespace lumirack {

namespace {

// A frame's own time wins over the count of the samples before it only when they
// differ by more than this fraction of a second.
constexpr int kResyncPerSecond = 500;

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

[[noreturn]] void fail(const std::string& message) {
    throw EMCIDeviceError(message);
}

// One sample of a channel as -1 .. 1, whatever the decoder's format.
float sampleAt(const AVFrame& frame, AVSampleFormat format, int channel, int channels, int i) {
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* data = planar ? frame.extended_data[channel] : frame.extended_data[0];
    const int at = planar ? i : i * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            return (float(data[at]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16:
            return float(reinterpret_cast<const int16_t*>(data)[at]) / 32768.0f;
        case AV_SAMPLE_FMT_S32:
            return float(double(reinterpret_cast<const int32_t*>(data)[at]) / 2147483648.0);
        case AV_SAMPLE_FMT_S64:
            return float(double(reinterpret_cast<const int64_t*>(data)[at]) /
                         9223372036854775808.0);
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(data)[at];
        case AV_SAMPLE_FMT_DBL:
            return float(reinterpret_cast<const double*>(data)[at]);
        default:
            return 0.0f;
    }
}

// The mixed samples of the file's sound, each with its number counted from the
// timeline's start at the sound's own rate (negative before it).
using SampleVisitor = std::function<void(int64_t number, float value)>;

}  // namespace

struct SoundTrack::Impl {
    std::string path;
    // What each question opens: the file, or the copy of an input read only once.
    std::shared_ptr<const InputCopy> input;
    int stream = -1;
    int rate = 0;
    // The timeline's start, in seconds of the file's streams.
    double originSeconds = 0;

    av::FormatPtr openFormat() const {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, input->path().c_str(), nullptr, nullptr) < 0) {
            fail("The file " + quoted(path) + " cannot be opened to read its sound.");
        }
        av::FormatPtr format(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0) {
            fail("The file " + quoted(path) + " is damaged beyond reading.");
        }
        return format;
    }

    // Decodes the sound from its start, handing every mixed sample to `visit`.
    void decode(const SampleVisitor& visit) const {
        av::FormatPtr format = openFormat();
        if (stream >= int(format->nb_streams) ||
            format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            fail("The sound of " + quoted(path) + " changed while it was read.");
        }
        AVStream* st = format->streams[stream];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (int(i) != stream) {
                format->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        av::CodecPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!decoder || avcodec_parameters_to_context(decoder.get(), st->codecpar) < 0 ||
            avcodec_open2(decoder.get(), codec, nullptr) < 0) {
            fail("The sound of " + quoted(path) + " cannot be decoded.");
        }
        av::PacketPtr packet = av::makePacket();
        av::FramePtr frame = av::makeFrame();
        if (!packet || !frame) {
            fail("Out of memory while reading the sound of " + quoted(path) + ".");
        }
        // Where the next frame's samples start when it carries no time of its own.
        int64_t next = 0;
        bool timed = false;
        const auto drain = [&] {
            while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
                const int channels = std::max(frame->ch_layout.nb_channels, 1);
                const auto fmt = AVSampleFormat(frame->format);
                const int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE) {
                    const int64_t at =
                        std::llround((double(pts) * av_q2d(st->time_base) - originSeconds) * rate);
                    // Containers that time blocks in milliseconds round them: the
                    // samples run on unless a frame's time says there is a gap.
                    if (!timed || std::llabs(at - next) > rate / kResyncPerSecond) {
                        next = at;
                    }
                    timed = true;
                } else if (!timed) {
                    next = std::llround(-originSeconds * rate);
                    timed = true;
                }
                for (int i = 0; i < frame->nb_samples; ++i) {
                    float sum = 0;
                    for (int c = 0; c < channels; ++c) {
                        sum += sampleAt(*frame, fmt, c, channels, i);
                    }
                    visit(next + i, sum / float(channels));
                }
                next += frame->nb_samples;
                av_frame_unref(frame.get());
            }
        };
        // A damaged packet costs its samples, not the rest of the sound.
        while (av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(decoder.get(), packet.get());
                drain();
            }
            av_packet_unref(packet.get());
        }
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
};

SoundTrack::SoundTrack(const std::string& path) : impl_(std::make_unique<Impl>()) {
    engine::quietFfmpegLog();
    impl_->path = path;
    impl_->input = InputCopy::of(path);
    av::FormatPtr format = impl_->openFormat();
    const AVCodec* codec = nullptr;
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (audio == AVERROR_DECODER_NOT_FOUND) {
        fail("No decoder is available for the sound in " + quoted(path) + ".");
    }
    if (audio < 0) {
        fail("The file " + quoted(path) + " has no sound.");
    }
    const AVStream* st = format->streams[audio];
    if (st->codecpar->sample_rate <= 0) {
        fail("The sound of " + quoted(path) + " has no sample rate.");
    }
    impl_->stream = audio;
    impl_->rate = st->codecpar->sample_rate;
    // The timeline starts at the video's first picture; the sound is laid beside it
    // by the times both streams carry.
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* first = video >= 0 ? format->streams[video] : st;
    if (first->start_time != AV_NOPTS_VALUE) {
        impl_->originSeconds = double(first->start_time) * av_q2d(first->time_base);
    }
}

SoundTrack::~SoundTrack() = default;

std::vector<SoundTrack::Envelope> SoundTrack::envelope(const std::vector<Span>& spans) const {
    std::vector<Envelope> out(spans.size());
    std::vector<bool> seen(spans.size(), false);
    const double rate = impl_->rate;
    // A sample belongs to a span when its time lies in [from, to).
    const auto firstSample = [rate](double t) { return int64_t(std::ceil(t * rate - 1e-6)); };
    std::vector<int64_t> from(spans.size()), to(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        from[i] = firstSample(spans[i].from);
        to[i] = firstSample(spans[i].to);
    }
    // Spans come in order of their starts: those before `open` are over.
    std::size_t open = 0;
    impl_->decode([&](int64_t n, float v) {
        while (open < spans.size() && to[open] <= n) {
            ++open;
        }
        for (std::size_t i = open; i < spans.size() && from[i] <= n; ++i) {
            if (n >= to[i]) {
                continue;
            }
            Envelope& e = out[i];
            if (!seen[i]) {
                e = {v, v};
                seen[i] = true;
            } else {
                e.low = std::min(e.low, v);
                e.high = std::max(e.high, v);
            }
        }
    });
    return out;
}

SoundTrack::Levels SoundTrack::levels(double block) const {
    const int64_t samples = std::max<int64_t>(1, std::llround(block * impl_->rate));
    Levels levels;
    levels.block = double(samples) / impl_->rate;
    std::vector<double> squares;
    std::vector<int64_t> counts;
    bool started = false;
    int64_t first = 0;
    impl_->decode([&](int64_t n, float v) {
        if (!started) {
            first = n;
            started = true;
        }
        if (n < first) {
            return;  // times that step back: the sound's start is where it began
        }
        const auto b = std::size_t((n - first) / samples);
        if (b >= squares.size()) {
            squares.resize(b + 1, 0.0);
            counts.resize(b + 1, 0);
        }
        squares[b] += double(v) * v;
        ++counts[b];
    });
    levels.start = double(first) / impl_->rate;
    levels.rms.resize(squares.size());
    for (std::size_t b = 0; b < squares.size(); ++b) {
        levels.rms[b] = counts[b] > 0 ? float(std::sqrt(squares[b] / double(counts[b]))) : 0.0f;
    }
    return levels;
}

}  // namespace lumirack
