// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/packed_bframes.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/fixtures.h"
#include "video/engine/ffmpeg_raii.h"

namespace fixtures {

namespace {

using lumirack::av::FormatPtr;
using lumirack::av::PacketPtr;

// A muxer's context and the file it writes, closed together.
struct MuxerCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
using MuxerPtr = std::unique_ptr<AVFormatContext, MuxerCloser>;

// DivX's signature ending in "p" for packed: the decoder then knows to expect two
// pictures in one chunk. What follows the "p" up to the next start code is ignored.
constexpr char kDivX[] = "DivX503b1393p";
constexpr std::size_t kDivXLength = sizeof kDivX - 1;

std::size_t digitsAt(const uint8_t* data, std::size_t size, std::size_t at) {
    std::size_t n = 0;
    while (at + n < size && std::isdigit(data[at + n])) {
        ++n;
    }
    return n;
}

// The encoder's own signature, "Lavc" and a version "MAJOR.MINOR.MICRO", becomes
// DivX's, padded with blanks to the same length. Returns how many were found.
int retag(uint8_t* data, std::size_t size) {
    int found = 0;
    for (std::size_t i = 0; data != nullptr && i + 4 <= size; ++i) {
        if (std::memcmp(data + i, "Lavc", 4) != 0) {
            continue;
        }
        std::size_t end = i + 4;
        bool shaped = true;
        for (int part = 0; part < 3 && shaped; ++part) {
            const std::size_t n = digitsAt(data, size, end);
            shaped = n > 0 && (part == 2 || (end + n < size && data[end + n] == '.'));
            end += n + (part < 2 ? 1 : 0);
        }
        if (!shaped || end - i < kDivXLength) {
            continue;
        }
        std::memcpy(data + i, kDivX, kDivXLength);
        std::memset(data + i + kDivXLength, ' ', end - i - kDivXLength);
        ++found;
        i = end - 1;
    }
    return found;
}

PacketPtr packetOf(const std::vector<uint8_t>& data) {
    PacketPtr p(av_packet_alloc());
    if (!p || av_new_packet(p.get(), int(data.size())) < 0) {
        throw std::runtime_error("out of memory for a packet");
    }
    std::memcpy(p->data, data.data(), data.size());
    return p;
}

}  // namespace

std::string packBFrames(const std::string& unpackedPath, const std::string& name) {
    // Keyed by the unpacked file, whose name carries its recipe's key, and by how
    // this packs it.
    const std::string path = cachedPath(name, {unpackedPath, kDivX, "nvop 000001B6504F"});
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string tmp = tempPath(name);
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, unpackedPath.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot read " + unpackedPath);
    }
    const FormatPtr in(opened);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) {
        throw std::runtime_error("cannot read " + unpackedPath);
    }
    std::vector<PacketPtr> packets;
    for (PacketPtr read(av_packet_alloc()); av_read_frame(in.get(), read.get()) >= 0;
         av_packet_unref(read.get())) {
        if (read->stream_index == 0) {
            packets.emplace_back(av_packet_clone(read.get()));
        }
    }

    AVFormatContext* made = nullptr;
    avformat_alloc_output_context2(&made, nullptr, "avi", tmp.c_str());
    if (made == nullptr) {
        throw std::runtime_error("cannot make an AVI muxer");
    }
    const MuxerPtr out(made);
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (stream == nullptr ||
        avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) < 0) {
        throw std::runtime_error("cannot copy the stream of " + unpackedPath);
    }
    stream->codecpar->codec_tag = MKTAG('D', 'X', '5', '0');
    int signatures =
        retag(stream->codecpar->extradata, std::size_t(stream->codecpar->extradata_size));
    stream->time_base = in->streams[0]->time_base;
    if (avio_open(&out->pb, tmp.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out.get(), nullptr) < 0) {
        throw std::runtime_error("cannot write " + tmp);
    }
    int64_t slot = 0;
    auto write = [&](const std::vector<uint8_t>& data, bool key) {
        PacketPtr p = packetOf(data);
        p->pts = p->dts = slot++;
        if (key) {
            p->flags |= AV_PKT_FLAG_KEY;
        }
        if (av_interleaved_write_frame(out.get(), p.get()) < 0) {
            throw std::runtime_error("cannot write " + tmp);
        }
    };
    // A P-VOP that is not coded: start code, type P, no modulo time, marker, a
    // 5-bit time increment (25 a second), marker, not coded, stuffing.
    const std::vector<uint8_t> nvop = {0x00, 0x00, 0x01, 0xB6, 0x50, 0x4F};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const AVPacket* p = packets[i].get();
        std::vector<uint8_t> data(p->data, p->data + p->size);
        if (i == 0) {
            signatures += retag(data.data(), data.size());
        }
        // In the file as FFmpeg writes it, only B-frames carry a presentation time.
        const bool reference = p->pts == AV_NOPTS_VALUE;
        if (reference && i + 1 < packets.size() && packets[i + 1]->pts != AV_NOPTS_VALUE) {
            const AVPacket* b = packets[++i].get();
            data.insert(data.end(), b->data, b->data + b->size);
            write(data, p->flags & AV_PKT_FLAG_KEY);
            write(nvop, false);
        } else {
            write(data, p->flags & AV_PKT_FLAG_KEY);
        }
    }
    // Without the signature the decoder would take the file for an unpacked one, and
    // the tests of packed B-frames would test nothing of the kind.
    if (signatures == 0) {
        std::filesystem::remove(tmp);
        throw std::runtime_error("no encoder signature (\"Lavc\" and a version) in " +
                                 unpackedPath + ": cannot mark it as packed");
    }
    if (av_write_trailer(out.get()) < 0) {
        throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace fixtures
