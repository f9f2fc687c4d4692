// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/packet_damage.h"

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

#include "support/files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fixtures {

// Opens the file with FFmpeg's demuxer, reads packets in stored order and keeps only those of one
// video stream. It finds each packet's bytes in a copy of the whole file by searching from the
// position the demuxer reports. Reading stops as soon as `count` packets are found, so later
// packets are never read.
std::vector<PacketBytes> firstVideoPackets(const std::string& path, int count) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    // Closing goes through avformat_close_input, so every throw below still frees the demuxer.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        raw, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        throw std::runtime_error("cannot read " + path);
    }
    // Only the stream chosen here counts; packets of any other video stream are skipped like
    // sound.
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        throw std::runtime_error("no video in " + path);
    }
    const std::string bytes = readFile(path);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    std::vector<PacketBytes> found;
    while (int(found.size()) < count && av_read_frame(format.get(), packet.get()) >= 0) {
        // Empty packets and packets with no known file position (pos -1) are skipped and do not
        // count toward `count`.
        if (packet->stream_index == video && packet->size > 0 && packet->pos >= 0) {
            // The packet's position is where its container's record of it starts (an
            // AVI chunk's header, a Matroska block's): its bytes follow within a few.
            const std::string data(reinterpret_cast<const char*>(packet->data),
                                   std::size_t(packet->size));
            const std::size_t at = bytes.find(data, std::size_t(packet->pos));
            // The bytes must start within 64 bytes after the recorded position. For example, pos
            // 1000 found at 1008 passes (an AVI chunk header is 8 bytes), while a match only at
            // 2000 throws, because the demuxer did not hand the stored bytes over unchanged.
            if (at == std::string::npos || at > std::size_t(packet->pos) + 64) {
                throw std::runtime_error("a packet of " + path + " is not kept as it is");
            }
            found.push_back({at, data.size()});
        }
        // The one packet is reused on each pass, so it is unreferenced every time, skipped ones
        // included.
        av_packet_unref(packet.get());
    }
    if (int(found.size()) < count) {
        throw std::runtime_error(path + " has fewer video packets than asked");
    }
    return found;
}

// Works on its own copy of the bytes and returns it. The offsets must come from firstVideoPackets
// on the same file, since nothing here checks they lie inside `bytes`.
std::string damagePackets(std::string bytes, const std::vector<PacketBytes>& packets,
                          PictureDamage how) {
    // One generator with a fixed seed serves all packets, so each run damages the same places, and
    // each packet's draws depend on those before it.
    std::mt19937 random(20240);
    for (const PacketBytes& p : packets) {
        const auto begin = bytes.begin() + std::ptrdiff_t(p.offset);
        switch (how) {
            case PictureDamage::Zeroed:
                std::fill_n(begin, p.size, '\0');
                break;
            case PictureDamage::SecondHalf:
                // For an odd size such as 7, zeroing starts at byte 3 and covers the last 4 bytes.
                std::fill_n(begin + std::ptrdiff_t(p.size / 2), p.size - p.size / 2, '\0');
                break;
            case PictureDamage::Flipped: {
                std::uniform_int_distribution<std::size_t> at(0, p.size - 1);
                std::uniform_int_distribution<int> mask(1, 255);
                // The number of changes is max(4, size / 20): 50 for a 1000-byte packet, 4 for a
                // 30-byte one. The mask is never 0, so each change alters its byte.
                for (std::size_t i = 0; i < std::max<std::size_t>(4, p.size / 20); ++i) {
                    begin[std::ptrdiff_t(at(random))] ^= char(mask(random));
                }
                break;
            }
        }
    }
    return bytes;
}

}  // namespace fixtures
