#include "video/video_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "common/errors.h"
#include "video/display_surface.h"
#include "video/ffmpeg_raii.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace lumirack {

namespace {

constexpr std::size_t kMaxMessageBytes = 4096;
// Pictures larger than this are refused at open: no real video comes near it, and
// a lying header must not make us allocate gigabytes per frame.
constexpr int64_t kMaxPicturePixels = int64_t(16384) * 16384;
// How far a seek may miss before we give up on keyframes and decode from the start.
constexpr int kSeekAttempts = 4;
constexpr int32_t kMaxLength = 0x7FFFFFFF;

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

[[noreturn]] void fail(const std::string& message) {
    throw EMCIDeviceError(clip(message));
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string openErrorText(int err, const std::string& path) {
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
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0) {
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

// One coded picture (a non-empty packet of the video stream), in decode order.
struct Packet {
    int64_t dts;
    int64_t pts;
    int64_t pos;
    bool key;
    // A B-frame, shown at once rather than after the next reference (where known).
    bool bframe = false;
};

// The coding type of the first MPEG-4 Part 2 picture (VOP) in a packet: 0 I, 1 P,
// 2 B, 3 S; -1 when the packet holds none.
int vopType(const AVPacket& p) {
    for (int i = 0; i + 4 < p.size; ++i) {
        if (p.data[i] == 0 && p.data[i + 1] == 0 && p.data[i + 2] == 1 && p.data[i + 3] == 0xB6) {
            return p.data[i + 4] >> 6;
        }
    }
    return -1;
}

}  // namespace

struct VideoDevice::Impl {
    av::FormatPtr format;
    av::CodecPtr decoder;
    // MPEG-4 Part 2 as DivX wrote it to AVI packs a B-frame into the chunk of the
    // reference before it and leaves an empty placeholder after; unpacked, every
    // packet holds one picture again, in its own time slot.
    av::BsfPtr unpacker;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    bool open = false;
    bool video = false;
    AVRational rate{25, 1};

    // The index: packets in decode order; for each presentation rank (the order in
    // which pictures are shown) its frame number on the timeline.
    std::vector<Packet> packets;
    // Ranks of packets when the container's timestamps tell them; empty when the
    // pictures' order must be counted from a closed keyframe (AVI and the like).
    std::vector<int32_t> rankOfPacket;
    std::vector<int32_t> slotOfRank;
    // Packets that begin a group of pictures, as decode indexes, ascending.
    std::vector<int32_t> keys;
    // The ranks of those keyframes, ascending.
    std::vector<int32_t> keyRanks;
    std::unordered_map<int64_t, int32_t> packetByDts;
    std::unordered_map<int64_t, int32_t> packetByPos;
    std::unordered_map<int64_t, int32_t> packetByPts;
    int32_t length = 0;
    int32_t position = 0;

    // The decoder's state.
    av::FramePtr shown = av::makeFrame();  // the picture on show
    int32_t shownRank = -1;
    av::FramePtr scratch = av::makeFrame();
    av::PacketPtr packet = av::makePacket();
    // The rank the decoder's next output will have, when it is known.
    int32_t nextRank = -1;
    // The decoder's last output was shownRank and it can go on from there.
    bool continuous = false;
    // Counting ranks: the keyframe decoding started at, and whether it is out yet.
    int32_t seekKey = 0;
    bool keyOut = true;
    // The decode index of the next packet the demuxer will give.
    int32_t nextPacket = 0;
    bool flushed = false;  // the decoder has been told the stream ended
    bool drained = false;  // and has given everything back

    DisplaySurface* display = nullptr;
    av::SwsPtr sws;
    av::SwsPtr nativeSws;
    std::vector<uint32_t> native;
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    } lastRect;

    void reset() {
        sws.reset();
        nativeSws.reset();
        native.clear();
        native.shrink_to_fit();
        unpacker.reset();
        decoder.reset();
        format.reset();
        stream = nullptr;
        streamIndex = -1;
        open = false;
        video = false;
        packets.clear();
        rankOfPacket.clear();
        slotOfRank.clear();
        keys.clear();
        keyRanks.clear();
        continuous = false;
        lastRect = {};
        packetByDts.clear();
        packetByPos.clear();
        packetByPts.clear();
        length = 0;
        position = 0;
        av_frame_unref(shown.get());
        shownRank = -1;
        nextRank = -1;
        nextPacket = 0;
        flushed = drained = false;
    }

    void openFile(const std::string& path);
    void buildIndex();
    std::vector<int32_t> reorderedRanks(bool typesKnown) const;
    void openDecoder(const AVCodecParameters* par);
    // Sends one packet (null: the end) to the decoder, through the unpacker if any.
    // False when the decoder has no room for it now.
    bool send(AVPacket* p);
    static av::BsfPtr makeUnpacker(const AVCodecParameters* par);
    void flushDecoder();
    int32_t frameToSlot(int64_t ts, int64_t origin) const;

    int32_t rankForFrame(int32_t frame) const {
        if (slotOfRank.empty()) {
            return -1;
        }
        auto it = std::upper_bound(slotOfRank.begin(), slotOfRank.end(), frame);
        return it == slotOfRank.begin() ? 0 : int32_t(it - slotOfRank.begin()) - 1;
    }
    int32_t rankOfKey(int32_t di) const { return rankOfPacket.empty() ? di : rankOfPacket[di]; }

    bool showRank(int32_t rank);
    bool decodeForwardTo(int32_t rank);
    bool seekAndDecode(int32_t rank, int32_t keyIndex);
    bool seekToPacket(int32_t di);
    int32_t packetIndexOf(const AVPacket& p) const;
    // Gives the next picture out of the decoder in `scratch`; false at the end.
    bool receive();
    int32_t rankOfOutput(const AVFrame* f) const;

    void paint(bool face);
};

// --- opening -------------------------------------------------------------------

void VideoDevice::Impl::openFile(const std::string& path) {
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        fail(openErrorText(err, path));
    }
    format.reset(raw);
    err = avformat_find_stream_info(format.get(), nullptr);
    if (err < 0) {
        fail("The file " + quoted(path) + " is damaged beyond reading.");
    }
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND) {
        const int si = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const char* name =
            si >= 0 ? avcodec_get_name(format->streams[si]->codecpar->codec_id) : "unknown";
        fail("No decoder is available for the video in " + quoted(path) + " (codec " + name + ").");
    }
    if (streamIndex < 0) {
        // A file without pictures: sound only, or nothing playable at all.
        const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0) {
            fail("The file " + quoted(path) + " is not a media file that can be played.");
        }
        double seconds = 0;
        AVStream* st = format->streams[audio];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            seconds = double(st->duration) * av_q2d(st->time_base);
        } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            seconds = double(format->duration) / AV_TIME_BASE;
        }
        const double frames = std::round(seconds * 25.0);
        length = int32_t(std::clamp(frames, 0.0, double(kMaxLength)));
        rate = AVRational{25, 1};
        streamIndex = -1;
        video = false;
        open = true;
        return;
    }
    stream = format->streams[streamIndex];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0 ||
        int64_t(par->width) * par->height > kMaxPicturePixels) {
        fail("The video in " + quoted(path) + " has a picture size that cannot be shown (" +
             std::to_string(par->width) + " x " + std::to_string(par->height) + ").");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != streamIndex) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000) {
        rate = stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000) {
        rate = AVRational{25, 1};
    }
    buildIndex();
    openDecoder(par);
    if (slotOfRank.empty()) {
        fail("The file " + quoted(path) + " holds no video frames.");
    }
    video = true;
    open = true;
    if (!showRank(0)) {
        fail("The video in " + quoted(path) + " is damaged: its first frame cannot be decoded.");
    }
}

void VideoDevice::Impl::openDecoder(const AVCodecParameters* par) {
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        fail(std::string("No decoder is available for this video (codec ") +
             avcodec_get_name(par->codec_id) + ").");
    }
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0) {
        fail("Out of memory while opening the video.");
    }
    decoder->pkt_timebase = stream->time_base;
    // Let FFmpeg use every core; frame threads add a few frames of latency only.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (rankOfPacket.empty()) {
        // Ranks are counted from where decoding starts, so the decoder must hand out
        // every picture, even those it cannot make whole after a seek.
        decoder->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    }
    unpacker = makeUnpacker(par);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        fail(std::string("The video's decoder (") + codec->name + ") cannot be started.");
    }
}

av::BsfPtr VideoDevice::Impl::makeUnpacker(const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_MPEG4) {
        return nullptr;
    }
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* raw = nullptr;
    if (!filter || av_bsf_alloc(filter, &raw) < 0) {
        return nullptr;
    }
    av::BsfPtr bsf(raw);
    if (avcodec_parameters_copy(bsf->par_in, par) < 0 || av_bsf_init(bsf.get()) < 0) {
        return nullptr;
    }
    return bsf;
}

bool VideoDevice::Impl::send(AVPacket* p) {
    if (!unpacker) {
        // A packet the decoder refuses as damaged is passed over.
        return avcodec_send_packet(decoder.get(), p) != AVERROR(EAGAIN);
    }
    if (av_bsf_send_packet(unpacker.get(), p) < 0) {
        return true;  // damaged: passed over
    }
    av::PacketPtr out = av::makePacket();
    while (av_bsf_receive_packet(unpacker.get(), out.get()) == 0) {
        avcodec_send_packet(decoder.get(), out.get());
        av_packet_unref(out.get());
    }
    if (!p) {
        avcodec_send_packet(decoder.get(), nullptr);
    }
    return true;
}

void VideoDevice::Impl::flushDecoder() {
    if (unpacker) {
        av_bsf_flush(unpacker.get());
    }
    avcodec_flush_buffers(decoder.get());
}

int32_t VideoDevice::Impl::frameToSlot(int64_t ts, int64_t origin) const {
    const AVRational frameTime = av_inv_q(rate);
    const int64_t slot = av_rescale_q_rnd(ts - origin, stream->time_base, frameTime,
                                          AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return int32_t(std::clamp<int64_t>(slot, 0, kMaxLength - 1));
}

// Where only the pictures that are shown at once (B-frames) carry a presentation
// time, as MPEG-4 Part 2 in AVI has it, the display order follows from the decode
// order: a reference picture is shown when the next reference arrives, the others
// straight away. Gives no ranks when no packet has a time: the order is then
// counted from a keyframe while decoding.
std::vector<int32_t> VideoDevice::Impl::reorderedRanks(bool typesKnown) const {
    const bool anyPts = std::any_of(packets.begin(), packets.end(),
                                    [](const Packet& p) { return p.pts != AV_NOPTS_VALUE; });
    if (!typesKnown && !anyPts) {
        return {};
    }
    std::vector<int32_t> ranks(packets.size(), 0);
    int32_t next = 0;
    int32_t pending = -1;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const bool reference = typesKnown ? !packets[i].bframe : packets[i].pts == AV_NOPTS_VALUE;
        if (reference) {
            if (pending >= 0) {
                ranks[std::size_t(pending)] = next++;
            }
            pending = int32_t(i);
        } else {
            ranks[i] = next++;
        }
    }
    if (pending >= 0) {
        ranks[std::size_t(pending)] = next++;
    }
    return ranks;
}

// Reads every packet once (no decoding) to learn how many pictures there are, where
// the keyframes are and which frame of the timeline each picture belongs to. The
// container's own frame count is often missing or wrong.
void VideoDevice::Impl::buildIndex() {
    int64_t emptyEnd = AV_NOPTS_VALUE;  // the last timestamp of an empty ("repeat") packet
    bool ptsComplete = true;
    // MPEG-4 Part 2 says in each picture's header whether it is a B-frame, which
    // gives the display order where the container gives no times (and, unpacked,
    // where DivX packed two pictures into one chunk).
    av::BsfPtr typer = makeUnpacker(stream->codecpar);
    bool typesKnown = typer != nullptr;
    av::PacketPtr copy = av::makePacket();
    for (;;) {
        const int err = av_read_frame(format.get(), packet.get());
        if (err < 0) {
            break;  // the end, or damage: what was read so far is the video
        }
        if (packet->stream_index == streamIndex) {
            if (packet->size == 0) {
                if (packet->dts != AV_NOPTS_VALUE) {
                    emptyEnd = packet->dts;
                }
            } else {
                Packet p{packet->dts, packet->pts, packet->pos,
                         (packet->flags & AV_PKT_FLAG_KEY) != 0};
                if (typesKnown) {
                    // Unpacked, each packet must give exactly one picture; anything
                    // else and the order is left to the timestamps.
                    int pictures = 0;
                    bool other = false;
                    if (av_packet_ref(copy.get(), packet.get()) == 0 &&
                        av_bsf_send_packet(typer.get(), copy.get()) == 0) {
                        while (av_bsf_receive_packet(typer.get(), copy.get()) == 0) {
                            const int type = vopType(*copy);
                            p.bframe = type == 2;
                            ++pictures;
                            other = other || type < 0;
                            av_packet_unref(copy.get());
                        }
                    }
                    av_packet_unref(copy.get());
                    typesKnown = pictures == 1 && !other;
                }
                if (p.pts == AV_NOPTS_VALUE) {
                    ptsComplete = false;
                }
                packets.push_back(p);
            }
        }
        av_packet_unref(packet.get());
    }
    if (packets.empty()) {
        return;
    }
    const int32_t count = int32_t(std::min<std::size_t>(packets.size(), kMaxLength));
    packets.resize(std::size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (packets[i].key) {
            keys.push_back(i);
        }
        if (packets[i].dts != AV_NOPTS_VALUE) {
            packetByDts.emplace(packets[i].dts, i);
        }
        if (packets[i].pos >= 0) {
            packetByPos.emplace(packets[i].pos, i);
        }
        if (packets[i].pts != AV_NOPTS_VALUE) {
            packetByPts.emplace(packets[i].pts, i);
        }
    }
    if (keys.empty() || keys.front() != 0) {
        // The first packet is where decoding starts, whatever its flag says.
        keys.insert(keys.begin(), 0);
    }

    // Presentation timestamps: the packets' own where every packet has one; else the
    // pictures are shown in the order of their decode timestamps' sorted values (AVI
    // keeps one picture per time slot and no presentation times).
    std::vector<int64_t> ts(static_cast<std::size_t>(count));
    bool dtsComplete = true;
    for (int32_t i = 0; i < count; ++i) {
        ts[i] = ptsComplete ? packets[i].pts : packets[i].dts;
        dtsComplete = dtsComplete && packets[i].dts != AV_NOPTS_VALUE;
    }
    if (!ptsComplete && !dtsComplete) {
        for (int32_t i = 0; i < count; ++i) {
            ts[i] = i;  // nothing to go by but the order: one picture per frame
        }
    }
    std::vector<int32_t> order(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return ts[a] < ts[b]; });
    if (ptsComplete) {
        rankOfPacket.assign(std::size_t(count), 0);
        for (int32_t r = 0; r < count; ++r) {
            rankOfPacket[order[r]] = r;
        }
    } else {
        rankOfPacket = reorderedRanks(typesKnown);
    }
    for (int32_t k : keys) {
        keyRanks.push_back(rankOfKey(k));
    }
    std::sort(keyRanks.begin(), keyRanks.end());
    const int64_t origin = ts[order[0]];
    slotOfRank.resize(std::size_t(count));
    for (int32_t r = 0; r < count; ++r) {
        const int32_t slot = (ptsComplete || dtsComplete) ? frameToSlot(ts[order[r]], origin) : r;
        slotOfRank[r] = r == 0 ? slot : std::max(slot, slotOfRank[r - 1]);
    }
    int64_t end = int64_t(slotOfRank.back()) + 1;
    if (emptyEnd != AV_NOPTS_VALUE && dtsComplete) {
        end = std::max<int64_t>(end, int64_t(frameToSlot(emptyEnd, origin)) + 1);
    }
    // An AVI's own count includes the empty chunks at its end that the demuxer does
    // not hand out; believe it while it stays near what the packets say.
    const bool avi = std::string(format->iformat->name) == "avi";
    if (avi && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && dtsComplete) {
        const int64_t declared = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
        if (declared > end && declared <= 2 * end + 250) {
            end = declared;
        }
    }
    length = int32_t(std::min<int64_t>(end, kMaxLength));
}

// --- decoding ------------------------------------------------------------------

int32_t VideoDevice::Impl::rankOfOutput(const AVFrame* f) const {
    if (rankOfPacket.empty()) {
        return nextRank;
    }
    const int64_t tag = f->pts;
    if (tag < 0 || tag >= int64_t(rankOfPacket.size())) {
        return -1;
    }
    return rankOfPacket[tag];
}

bool VideoDevice::Impl::receive() {
    for (int errors = 0;;) {
        const int got = avcodec_receive_frame(decoder.get(), scratch.get());
        if (got == 0) {
            return true;
        }
        if (got == AVERROR_EOF) {
            drained = true;
            return false;
        }
        if (got != AVERROR(EAGAIN)) {
            // A damaged picture: the decoder goes on with the next one, but a
            // decoder that only fails is given up on.
            if (++errors > 64) {
                drained = true;
                return false;
            }
            continue;
        }
        if (flushed) {
            drained = true;
            return false;
        }
        // The decoder wants more: the next packet of our stream.
        bool sent = false;
        while (!sent) {
            const int err = av_read_frame(format.get(), packet.get());
            if (err < 0) {
                send(nullptr);
                flushed = true;
                break;
            }
            if (packet->stream_index == streamIndex && packet->size > 0) {
                // Tag the packet with its decode index: the decoder hands the tag
                // back on the picture made from it, whatever order it shows them in.
                packet->pts = nextPacket;
                ++nextPacket;
                // A packet the decoder refuses is damaged: go on with the next.
                sent = send(packet.get());
            }
            av_packet_unref(packet.get());
        }
    }
}

// Which packet of the index this is: by file position, else by timestamp.
int32_t VideoDevice::Impl::packetIndexOf(const AVPacket& p) const {
    const std::pair<const std::unordered_map<int64_t, int32_t>*, int64_t> keys[] = {
        {&packetByPos, p.pos}, {&packetByDts, p.dts}, {&packetByPts, p.pts}};
    for (const auto& [map, key] : keys) {
        if (key != AV_NOPTS_VALUE && key >= 0) {
            auto it = map->find(key);
            if (it != map->end()) {
                return it->second;
            }
        }
    }
    return -1;
}

// Seeks the demuxer so that the next packet it gives is packet di, and resets the
// decoder. False when the demuxer cannot get there.
bool VideoDevice::Impl::seekToPacket(int32_t di) {
    const Packet& target = packets[di];
    // Containers index by decode or by presentation time, some shifted: try the
    // earlier of the two, then each; landing early only costs reading.
    int64_t candidates[3] = {target.dts, target.pts, target.dts};
    if (target.pts != AV_NOPTS_VALUE && (target.dts == AV_NOPTS_VALUE || target.pts < target.dts)) {
        std::swap(candidates[0], candidates[1]);
    }
    int err = -1;
    for (int64_t ts : candidates) {
        if (err < 0 && ts != AV_NOPTS_VALUE) {
            err = av_seek_frame(format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD);
        }
    }
    if (err < 0 && di == 0) {
        err = avformat_seek_file(format.get(), streamIndex, INT64_MIN, INT64_MIN, INT64_MAX, 0);
    }
    if (err < 0 && target.pos >= 0) {
        err = av_seek_frame(format.get(), streamIndex, target.pos, AVSEEK_FLAG_BYTE);
    }
    flushDecoder();
    flushed = drained = false;
    nextRank = -1;
    if (err < 0) {
        return false;
    }
    // Check where the demuxer landed: skip what lies before the wanted packet; a
    // landing after it is a miss.
    for (;;) {
        err = av_read_frame(format.get(), packet.get());
        if (err < 0) {
            return false;
        }
        if (packet->stream_index != streamIndex || packet->size == 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const int32_t at = packetIndexOf(*packet);
        if (at < 0 || at > di) {
            av_packet_unref(packet.get());
            return false;
        }
        if (at == di) {
            packet->pts = di;
            nextPacket = di + 1;
            send(packet.get());
            av_packet_unref(packet.get());
            return true;
        }
        av_packet_unref(packet.get());
    }
}

// Decodes on from where the decoder stands until the picture of the given rank is
// out. False when it does not come (the decoder stands elsewhere, or the stream ends).
bool VideoDevice::Impl::decodeForwardTo(int32_t rank) {
    while (!drained) {
        if (!receive()) {
            return false;
        }
        const int32_t got = rankOfOutput(scratch.get());
        if (rankOfPacket.empty()) {
            ++nextRank;
            keyOut = keyOut || scratch->pts == seekKey;
            if (got == rank && !keyOut) {
                av_frame_unref(scratch.get());
                return false;
            }
        }
        if (got == rank) {
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), scratch.get());
            shownRank = rank;
            return true;
        }
        av_frame_unref(scratch.get());
        if (got > rank) {
            return false;  // passed it: the picture is not where the index says
        }
    }
    return false;
}

// Starts decoding at keys[keyIndex] and decodes up to the picture of the given rank.
bool VideoDevice::Impl::seekAndDecode(int32_t rank, int32_t keyIndex) {
    const int32_t di = keys[keyIndex];
    if (!seekToPacket(di)) {
        return false;
    }
    if (rankOfPacket.empty()) {
        // Without presentation times, pictures are counted in the order they come
        // out: everything decoded before the keyframe is shown before it, so the
        // first picture out has the keyframe's decode index as its rank. Pictures
        // that come out before the keyframe itself refer to the group before it
        // and are not whole: decodeForwardTo() refuses those.
        nextRank = di;
        keyOut = di == 0;
        seekKey = di;
    }
    return decodeForwardTo(rank);
}

bool VideoDevice::Impl::showRank(int32_t rank) {
    if (rank == shownRank) {
        return true;
    }
    // Forward: decode on from where the decoder stands, unless a keyframe lies in
    // between and the picture is more than the next one (then a seek is cheaper).
    if (continuous && rank > shownRank) {
        auto key = std::upper_bound(keyRanks.begin(), keyRanks.end(), shownRank);
        const bool keyBetween = key != keyRanks.end() && *key <= rank;
        if ((!keyBetween || rank == shownRank + 1) && decodeForwardTo(rank)) {
            return true;
        }
    }
    // Seek to the last keyframe at or before the picture and decode forward; when the
    // landing is wrong, try the keyframe before that, and in the end the start.
    int32_t k = int32_t(keys.size()) - 1;
    while (k > 0 && rankOfKey(keys[k]) > rank) {
        --k;
    }
    for (int attempt = 0; k >= 0; ++attempt) {
        if (seekAndDecode(rank, k)) {
            continuous = true;
            return true;
        }
        if (k == 0) {
            break;
        }
        k = attempt + 1 >= kSeekAttempts ? 0 : k - 1;
    }
    continuous = false;
    return false;
}

// --- drawing -------------------------------------------------------------------

namespace {

// How many source rows to step over per row read when scaling `height` rows down to
// `target`: a power of two that still leaves at least `target` rows. Only for
// formats whose every plane is made of rows (no palette, no bit packing).
int rowSkip(AVPixelFormat format, int height, int target) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
        d->log2_chroma_h > 1) {
        return 1;
    }
    int skip = 1;
    while (skip < 8 && height / (skip * 2) >= target) {
        skip *= 2;
    }
    return skip;
}

}  // namespace

void VideoDevice::Impl::paint(bool face) {
    if (!display) {
        return;
    }
    if (face || !video || !shown->data[0]) {
        display->paintFace();
    }
    if (video && shown->data[0] && display->width() > 0 && display->height() > 0) {
        // Fit inside the panel with the picture's shape kept, centred.
        AVRational sar = shown->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) {
            sar = AVRational{1, 1};
        }
        const double shapeW = double(shown->width) * av_q2d(sar);
        const double shapeH = double(shown->height);
        const double scale = std::min(display->width() / shapeW, display->height() / shapeH);
        const int w = std::clamp(int(std::lround(shapeW * scale)), 1, display->width());
        const int h = std::clamp(int(std::lround(shapeH * scale)), 1, display->height());
        const int x = (display->width() - w) / 2;
        const int y = (display->height() - h) / 2;
        const Rect rect{x, y, w, h};
        if (!(rect == lastRect) && !face) {
            display->paintFace();
        }
        lastRect = rect;
        // The conversion runs once per step on the cores the decoder uses, so it is
        // kept cheap: fast bilinear, and where the panel has far fewer rows than the
        // picture, every second (or fourth...) row only, which is also one field of
        // an interlaced picture.
        const int skip = rowSkip(AVPixelFormat(shown->format), shown->height, h);
        const int rows = shown->height / skip;
        int linesize[AV_NUM_DATA_POINTERS];
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            linesize[i] = shown->linesize[i] * skip;
        }
        sws.reset(sws_getCachedContext(sws.release(), shown->width, rows,
                                       AVPixelFormat(shown->format), w, h, AV_PIX_FMT_BGRA,
                                       SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (sws) {
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(display->pixels() +
                                                          std::size_t(y) * display->width() + x),
                               nullptr, nullptr, nullptr};
            const int dstStride[4] = {display->width() * 4, 0, 0, 0};
            sws_scale(sws.get(), shown->data, linesize, 0, rows, dst, dstStride);
        }
    }
    display->notifyChanged();
}

// --- the device ----------------------------------------------------------------

VideoDevice::VideoDevice() : impl_(std::make_unique<Impl>()) {
    // Damaged files make FFmpeg talk a lot; the user hears of failures from us.
    av_log_set_level(AV_LOG_FATAL);
}

VideoDevice::~VideoDevice() = default;

void VideoDevice::open(const std::string& path) {
    close();
    try {
        impl_->openFile(path);
    } catch (...) {
        impl_->reset();
        impl_->paint(true);
        throw;
    }
    impl_->paint(true);
}

void VideoDevice::close() {
    const bool wasOpen = impl_->open;
    impl_->reset();
    if (wasOpen) {
        impl_->paint(true);
    }
}

bool VideoDevice::isOpen() const {
    return impl_->open;
}
bool VideoDevice::hasVideo() const {
    return impl_->video;
}
int32_t VideoDevice::length() const {
    return impl_->length;
}
int32_t VideoDevice::position() const {
    return impl_->position;
}
double VideoDevice::frameRate() const {
    return av_q2d(impl_->rate);
}
int VideoDevice::videoWidth() const {
    return impl_->video ? impl_->stream->codecpar->width : 0;
}
int VideoDevice::videoHeight() const {
    return impl_->video ? impl_->stream->codecpar->height : 0;
}

void VideoDevice::setDisplay(DisplaySurface* surface) {
    impl_->display = surface;
    impl_->paint(true);
}

DisplaySurface* VideoDevice::display() const {
    return impl_->display;
}

void VideoDevice::redraw() {
    impl_->paint(true);
}

int VideoDevice::seek(int32_t position) {
    if (!impl_->open) {
        return kDeviceNotOpen;
    }
    position = std::clamp(position, 0, impl_->length);
    impl_->position = position;
    if (!impl_->video || impl_->length == 0) {
        return kDeviceOk;
    }
    const int32_t rank = impl_->rankForFrame(std::min(position, impl_->length - 1));
    if (rank == impl_->shownRank) {
        return kDeviceOk;
    }
    const bool ok = impl_->showRank(rank);
    impl_->paint(false);
    return ok ? kDeviceOk : kDeviceDecodeFailed;
}

VideoDevice::Picture VideoDevice::currentPicture() {
    Impl& d = *impl_;
    if (!d.video || !d.shown->data[0]) {
        return {};
    }
    const int w = d.shown->width;
    const int h = d.shown->height;
    d.native.resize(std::size_t(w) * std::size_t(h));
    d.nativeSws.reset(sws_getCachedContext(d.nativeSws.release(), w, h,
                                           AVPixelFormat(d.shown->format), w, h, AV_PIX_FMT_BGRA,
                                           SWS_POINT, nullptr, nullptr, nullptr));
    if (!d.nativeSws) {
        return {};
    }
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(d.native.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(d.nativeSws.get(), d.shown->data, d.shown->linesize, 0, h, dst, dstStride);
    return Picture{w, h, d.native.data()};
}

}  // namespace lumirack
