#include "support/packed_bframes.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/fixtures.h"

namespace fixtures {

namespace {

// The encoder's own signature becomes DivX's, ending in "p" for packed: the
// decoder then knows to expect two pictures in one chunk.
void retag(uint8_t* data, int size) {
    static const char kFrom[] = "Lavc59.37.100";
    static const char kTo[] = "DivX503b1393p";
    for (int i = 0; i + 13 <= size; ++i) {
        if (std::memcmp(data + i, kFrom, 13) == 0) {
            std::memcpy(data + i, kTo, 13);
        }
    }
}

}  // namespace

std::string packBFrames(const std::string& unpackedPath, const std::string& name) {
    const std::string path = dir() + "/" + name;
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string tmp = tempPath(name);
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, unpackedPath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(in, nullptr) < 0) {
        throw std::runtime_error("cannot read " + unpackedPath);
    }
    std::vector<AVPacket*> packets;
    AVPacket* read = av_packet_alloc();
    while (av_read_frame(in, read) >= 0) {
        if (read->stream_index == 0) {
            packets.push_back(av_packet_clone(read));
        }
        av_packet_unref(read);
    }
    av_packet_free(&read);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "avi", tmp.c_str());
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
    stream->codecpar->codec_tag = MKTAG('D', 'X', '5', '0');
    retag(stream->codecpar->extradata, stream->codecpar->extradata_size);
    stream->time_base = in->streams[0]->time_base;
    if (avio_open(&out->pb, tmp.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out, nullptr) < 0) {
        throw std::runtime_error("cannot write " + tmp);
    }
    int64_t slot = 0;
    auto write = [&](const std::vector<uint8_t>& data, bool key) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, int(data.size()));
        std::memcpy(p->data, data.data(), data.size());
        p->pts = p->dts = slot++;
        if (key) {
            p->flags |= AV_PKT_FLAG_KEY;
        }
        av_interleaved_write_frame(out, p);
        av_packet_free(&p);
    };
    // A P-VOP that is not coded: start code, type P, no modulo time, marker, a
    // 5-bit time increment (25 a second), marker, not coded, stuffing.
    const std::vector<uint8_t> nvop = {0x00, 0x00, 0x01, 0xB6, 0x50, 0x4F};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const AVPacket* p = packets[i];
        std::vector<uint8_t> data(p->data, p->data + p->size);
        if (i == 0) {
            retag(data.data(), int(data.size()));
        }
        // In the file as FFmpeg writes it, only B-frames carry a presentation time.
        const bool reference = p->pts == AV_NOPTS_VALUE;
        if (reference && i + 1 < packets.size() && packets[i + 1]->pts != AV_NOPTS_VALUE) {
            const AVPacket* b = packets[++i];
            data.insert(data.end(), b->data, b->data + b->size);
            write(data, p->flags & AV_PKT_FLAG_KEY);
            write(nvop, false);
        } else {
            write(data, p->flags & AV_PKT_FLAG_KEY);
        }
    }
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    for (AVPacket*& p : packets) {
        av_packet_free(&p);
    }
    avformat_close_input(&in);
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace fixtures
