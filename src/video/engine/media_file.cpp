// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/media_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "base/errors.h"
#include "video/engine/clean_starts.h"
#include "video/engine/mpeg4_bframes.h"
#include "video/engine/proven_kinds.h"

extern "C" {
#include <libavutil/display.h>
}

namespace lumirack::engine {

namespace {

constexpr std::size_t kMaxMessageBytes = 4096;
// Pictures larger than this are refused at open: no real video comes near it, and
// a lying header must not make us allocate gigabytes per frame.
constexpr int64_t kMaxPicturePixels = int64_t(16384) * 16384;

std::string clip(std::string message) {
    if (message.size() > kMaxMessageBytes) {
        std::size_t cut = kMaxMessageBytes;
        // Do not cut a UTF-8 sequence in half.
        while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        message.resize(cut);
    }
    return message;
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// `opened`: the name opened for `path`, its copy where it could be read only once.
std::string openErrorText(int err, const std::string& path, const std::string& opened) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (err == AVERROR(ENOENT) || !fs::exists(path, ec)) {
        return "The file " + quoted(path) + " cannot be found.";
    }
    if (fs::is_directory(path, ec)) {
        return quoted(path) + " is a folder, not a media file.";
    }
    if (err == AVERROR(EACCES) || err == AVERROR(EPERM)) {
        return "The file " + quoted(path) + " cannot be read: permission denied.";
    }
    if (fs::is_regular_file(opened, ec) && fs::file_size(opened, ec) == 0) {
        return "The file " + quoted(path) + " is empty.";
    }
    if (err == AVERROR_INVALIDDATA) {
        return "The file " + quoted(path) + " is not a media file that can be played.";
    }
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) == 0) {
        return "The file " + quoted(path) + " cannot be opened: " + buf + ".";
    }
    return "Unknown error code";
}

bool usableRate(AVRational r) {
    return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000;
}

// The clockwise turn a display matrix asks for, to the nearest quarter.
int rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    // FFmpeg gives the counter-clockwise angle of the matrix.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (!std::isfinite(angle)) {
        return 0;
    }
    const long quarters = std::lround(angle / 90.0);
    return int(((quarters % 4) + 4) % 4) * 90;
}

// H.264 pictures carry their place in display order (the picture order count) in
// their slice headers, which FFmpeg's parser reads without decoding.
class DisplayNumbers {
public:
    explicit DisplayNumbers(const AVCodecParameters* par) {
        if (par->codec_id != AV_CODEC_ID_H264) {
            return;
        }
        parser_ = av_parser_init(par->codec_id);
        context_ = avcodec_alloc_context3(nullptr);
        if (!parser_ || !context_ || avcodec_parameters_to_context(context_, par) < 0) {
            close();
            return;
        }
        // One picture a packet, as the demuxer hands them out.
        parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
    ~DisplayNumbers() { close(); }
    DisplayNumbers(const DisplayNumbers&) = delete;
    DisplayNumbers& operator=(const DisplayNumbers&) = delete;

    void look(const AVPacket& packet, IndexedPacket& into) {
        if (!parser_ || packet.size <= 0) {
            return;
        }
        uint8_t* out = nullptr;
        int outSize = 0;
        parser_->output_picture_number = -1;
        av_parser_parse2(parser_, context_, &out, &outSize, packet.data, packet.size, packet.pts,
                         packet.dts, packet.pos);
        into.shownAs = parser_->output_picture_number >= 0 ? parser_->output_picture_number : -1;
    }

private:
    void close() {
        if (parser_) {
            av_parser_close(parser_);
            parser_ = nullptr;
        }
        avcodec_free_context(&context_);
    }

    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* context_ = nullptr;
};

}  // namespace

void failDevice(const std::string& message) {
    throw EMCIDeviceError(clip(message));
}

MediaFile::MediaFile(const std::string& path) : MediaFile(path, false) {}

MediaFile MediaFile::openedAs(const MediaFile& like) {
    MediaFile file(like.path_, like.editsIgnored_);
    if (like.stream_ && file.stream_ && file.stream_->index != like.stream_->index &&
        like.stream_->index < int(file.format_->nb_streams)) {
        file.useStream(like.stream_->index);
    }
    return file;
}

MediaFile::MediaFile(const std::string& path, bool withoutEdits)
    : path_(path), input_(InputCopy::of(path)), editsIgnored_(withoutEdits) {
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    if (withoutEdits) {
        av_dict_set(&options, "ignore_editlist", "1", 0);
    }
    int err = avformat_open_input(&raw, input_->path().c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        failDevice(openErrorText(err, path, input_->path()));
    }
    format_.reset(raw);
    err = avformat_find_stream_info(format_.get(), nullptr);
    if (err < 0) {
        failDevice("The file " + quoted(path) + " is damaged beyond reading.");
    }
    const AVCodec* codec = nullptr;
    const int video = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video == AVERROR_DECODER_NOT_FOUND) {
        const int si = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const char* name =
            si >= 0 ? avcodec_get_name(format_->streams[si]->codecpar->codec_id) : "unknown";
        failDevice("No decoder is available for the video in " + quoted(path) + " (codec " + name +
                   ").");
    }
    if (video < 0) {
        // A file without pictures: sound only, or nothing playable at all.
        const int audio =
            av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0) {
            failDevice("The file " + quoted(path) + " is not a media file that can be played.");
        }
        double seconds = 0;
        const AVStream* st = format_->streams[audio];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            seconds = double(st->duration) * av_q2d(st->time_base);
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            seconds = double(format_->duration) / AV_TIME_BASE;
        }
        soundFrames_ = int32_t(std::clamp(std::round(seconds * 25.0), 0.0, double(kMaxFrames)));
        return;
    }
    stream_ = format_->streams[video];
    const AVCodecParameters* par = stream_->codecpar;
    if (par->width <= 0 || par->height <= 0 ||
        int64_t(par->width) * par->height > kMaxPicturePixels) {
        failDevice("The video in " + quoted(path) + " has a picture size that cannot be shown (" +
                   std::to_string(par->width) + " x " + std::to_string(par->height) + ").");
    }
    useStream(video);
}

void MediaFile::useStream(int video) {
    stream_ = format_->streams[video];
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (int(i) != video) {
            format_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    rate_ = usableRate(stream_->avg_frame_rate) ? stream_->avg_frame_rate
            : usableRate(stream_->r_frame_rate) ? stream_->r_frame_rate
                                                : AVRational{25, 1};
    rotation_ = rotationOf(stream_);
}

int MediaFile::uprightWidth() const {
    if (!stream_) {
        return 0;
    }
    return rotation_ % 180 ? stream_->codecpar->height : stream_->codecpar->width;
}

int MediaFile::uprightHeight() const {
    if (!stream_) {
        return 0;
    }
    return rotation_ % 180 ? stream_->codecpar->width : stream_->codecpar->height;
}

bool MediaFile::readVideoPacket(AVPacket* packet) {
    for (;;) {
        // Any failure here is the end of what can be read: the end itself, or damage
        // the demuxer cannot get past.
        if (av_read_frame(format_.get(), packet) < 0) {
            return false;
        }
        if (packet->stream_index == stream_->index) {
            return true;
        }
        av_packet_unref(packet);
    }
}

IndexFacts MediaFile::readIndexFacts() {
    IndexFacts facts;
    // MPEG-4 Part 2 says in each picture's header whether it is a B-frame.
    PictureTyper typer(stream_->codecpar);
    DisplayNumbers numbers(stream_->codecpar);
    const CleanStarts starts(stream_->codecpar);
    av::PacketPtr packet = av::makePacket();
    if (!packet) {
        failDevice("Out of memory while opening the video.");
    }
    // A picture after the start that the container marks not to be shown.
    bool hiddenAfterStart = false;
    while (readVideoPacket(packet.get())) {
        hiddenAfterStart = hiddenAfterStart || hiddenAfterTheStart(*packet);
        if (packet->size == 0) {
            ++facts.emptyPackets;
            if (packet->dts != AV_NOPTS_VALUE) {
                facts.lastEmptyTime = packet->dts;
            }
        } else {
            IndexedPacket p;
            p.dts = packet->dts;
            p.pts = packet->pts;
            p.pos = packet->pos;
            p.size = packet->size;
            p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            p.cleanStart = !p.key || starts.cleanStart(packet->data, packet->size);
            typer.look(*packet, p);
            numbers.look(*packet, p);
            facts.packets.push_back(p);
        }
        av_packet_unref(packet.get());
        if (facts.packets.size() >= std::size_t(kMaxFrames)) {
            break;
        }
    }
    const int64_t read = int64_t(facts.packets.size()) + facts.emptyPackets;
    if (!editsIgnored_ && (hiddenAfterStart || (isMp4() && stream_->nb_frames > read)) &&
        reopenWithoutEdits()) {
        return readIndexFacts();
    }
    facts.typesKnown = typer.typesKnown();
    // Only a look at every packet rules packing out.
    facts.packedPictures =
        facts.packets.size() >= std::size_t(kMaxFrames) || typer.unpackingNeeded();
    facts.timeBase = {stream_->time_base.num, stream_->time_base.den};
    facts.frameRate = {rate_.num, rate_.den};
    if (usableRate(stream_->r_frame_rate)) {
        facts.streamRate = {stream_->r_frame_rate.num, stream_->r_frame_rate.den};
    }
    if (facts.timeBase.num <= 0 || facts.timeBase.den <= 0) {
        facts.timeBase = {rate_.den, rate_.num};
    }
    facts.chunkPerFrame = std::string(format_->iformat->name) == "avi";
    // MPEG program and transport streams: no index, and times that the demuxer
    // guesses and that jump where recordings were joined. (An Ogg's may jump too,
    // between chained streams, but its pages time every picture, and the pictures
    // of a page share its position.)
    const std::string format = format_->iformat->name;
    facts.timesMayJump = format == "mpeg" || format == "mpegts" || format == "mpegtsraw";
    const AVRational frameTime = av_inv_q(rate_);
    if (facts.chunkPerFrame) {
        // The stream header's own count of chunks. A duration FFmpeg estimates from
        // the bit rate or the times would only repeat what damaged times say.
        facts.declaredFrames = stream_->nb_frames > 0 ? stream_->nb_frames : -1;
    } else if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        facts.declaredFrames = av_rescale_q(stream_->duration, stream_->time_base, frameTime);
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        facts.declaredFrames = av_rescale_q(format_->duration, AV_TIME_BASE_Q, frameTime);
    }
    return facts;
}

bool MediaFile::seeksProven() const {
    return stream_ && engine::seeksProven(format_->iformat->name, stream_->codecpar->codec_id);
}

bool MediaFile::isMp4() const {
    return std::string(format_->iformat->name).find("mp4") != std::string::npos;
}

bool MediaFile::hiddenAfterTheStart(const AVPacket& packet) const {
    return (packet.flags & AV_PKT_FLAG_DISCARD) && packet.pts != AV_NOPTS_VALUE &&
           stream_->start_time != AV_NOPTS_VALUE && packet.pts >= stream_->start_time;
}

bool MediaFile::reopenWithoutEdits() {
    // An MP4's edit list says which stretch of its pictures is shown; FFmpeg leaves
    // the others out, or marks them to be decoded and not shown. Before the start of
    // the stretch that is how a cut is made without coding again (the pictures back
    // to the keyframe are needed, not shown), and is followed. An end before the
    // last picture is what a damaged duration looks like, of the edit or of the
    // movie header whose time scale it counts in: it would hide every picture after
    // it, so the file is read again without its edit list, every picture shown.
    editsIgnored_ = true;
    return reopen();
}

bool MediaFile::reopen() {
    AVDictionary* options = nullptr;
    if (editsIgnored_) {
        av_dict_set(&options, "ignore_editlist", "1", 0);
    }
    AVFormatContext* raw = nullptr;
    const int err = avformat_open_input(&raw, input_->path().c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        return false;
    }
    av::FormatPtr reopened(raw);
    const int video = stream_->index;
    if (avformat_find_stream_info(raw, nullptr) < 0 || video >= int(raw->nb_streams) ||
        raw->streams[video]->codecpar->codec_id != stream_->codecpar->codec_id) {
        return false;
    }
    format_ = std::move(reopened);
    useStream(video);
    return true;
}

bool MediaFile::seekBefore(const IndexedPacket& target, bool first) {
    // Containers index by decode or by presentation time, some shifted: try the
    // earlier of the two, then each; landing early only costs reading.
    int64_t candidates[3] = {target.dts, target.pts, target.dts};
    if (target.pts != AV_NOPTS_VALUE && (target.dts == AV_NOPTS_VALUE || target.pts < target.dts)) {
        std::swap(candidates[0], candidates[1]);
    }
    for (int64_t ts : candidates) {
        if (ts != AV_NOPTS_VALUE &&
            av_seek_frame(format_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
            return true;
        }
    }
    // Some files cannot be sought in at all once read to their end (a Matroska file
    // whose times start again halfway, without cues): the start is always there
    // for a demuxer opened afresh.
    if (first && (avformat_seek_file(format_.get(), stream_->index, INT64_MIN, INT64_MIN, INT64_MAX,
                                     0) >= 0 ||
                  reopen())) {
        return true;
    }
    return target.pos >= 0 &&
           av_seek_frame(format_.get(), stream_->index, target.pos, AVSEEK_FLAG_BYTE) >= 0;
}

void MediaFile::failNoFrames() const {
    failDevice("The file " + quoted(path_) + " holds no video frames.");
}

void MediaFile::failFirstFrame() const {
    failDevice("The video in " + quoted(path_) + " is damaged: its first frame cannot be decoded.");
}

}  // namespace lumirack::engine
