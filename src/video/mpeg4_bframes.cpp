// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/mpeg4_bframes.h"

#include <cstring>

namespace lumirack::engine {

namespace {

// The coding type of the first picture (VOP) in a packet: 0 I, 1 P, 2 B, 3 S; -1
// when the packet holds none.
int vopType(const AVPacket& p) {
    for (int i = 0; i + 4 < p.size; ++i) {
        if (p.data[i] == 0 && p.data[i + 1] == 0 && p.data[i + 2] == 1 && p.data[i + 3] == 0xB6) {
            return p.data[i + 4] >> 6;
        }
    }
    return -1;
}

// What the unpacking filter looks for in a packet, found without it: most packets
// hold one picture and nothing the filter would change, and the filter's own byte by
// byte search for start codes would be the larger part of reading the index.
struct StartCodes {
    int pictures = 0;       // VOP start codes, counted up to 2
    bool userData = false;  // where DivX marks a file as packed
};

// Finds the start codes as the filter does: each one (00 00 01 xx) wholly after the
// one before it. A byte of 1 is rare in coded data, so the search goes from one such
// byte to the next.
StartCodes findStartCodes(const uint8_t* data, int size) {
    constexpr uint8_t kUserData = 0xB2;
    constexpr uint8_t kVop = 0xB6;
    StartCodes found;
    const uint8_t* const end = data + size;
    const uint8_t* floor = data;  // where the next start code may begin
    while (end - floor >= 4) {
        const auto* one =
            static_cast<const uint8_t*>(std::memchr(floor + 2, 1, std::size_t(end - floor - 3)));
        if (!one) {
            break;
        }
        if (one[-1] != 0 || one[-2] != 0) {
            floor = one - 1;
            continue;
        }
        const uint8_t code = one[1];
        floor = one + 2;
        found.userData = found.userData || code == kUserData;
        if (code == kVop && ++found.pictures > 1) {
            break;
        }
    }
    return found;
}

}  // namespace

av::BsfPtr makeBFrameUnpacker(const AVCodecParameters* par) {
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

PictureTyper::PictureTyper(const AVCodecParameters* par)
    : unpacker_(makeBFrameUnpacker(par)), known_(unpacker_ != nullptr) {}

void PictureTyper::look(const AVPacket& packet, IndexedPacket& into) {
    if (!known_) {
        return;
    }
    if (!packed_) {
        // One picture, nothing to rewrite, and no packed B-frame held back: the
        // filter would pass the packet through as it came.
        const StartCodes codes = findStartCodes(packet.data, packet.size);
        const int type = codes.pictures == 1 && !codes.userData ? vopType(packet) : -1;
        if (type >= 0) {
            into.bframe = type == 2;
            return;
        }
        // Two pictures in a packet: the filter holds the second back for the next.
        packed_ = codes.pictures > 1;
    }
    // Unpacked, each packet must give exactly one picture; anything else and the
    // order is left to the timestamps.
    int pictures = 0;
    bool unknown = false;
    if (av_packet_ref(copy_.get(), &packet) == 0 &&
        av_bsf_send_packet(unpacker_.get(), copy_.get()) == 0) {
        int got = 0;
        while ((got = av_bsf_receive_packet(unpacker_.get(), copy_.get())) == 0) {
            const int type = vopType(*copy_);
            changed_ = changed_ || copy_->data != packet.data || copy_->size != packet.size;
            into.bframe = type == 2;
            ++pictures;
            unknown = unknown || type < 0;
            av_packet_unref(copy_.get());
        }
        // EAGAIN: the filter wants the next packet; anything else is damage.
        unknown = unknown || got != AVERROR(EAGAIN);
    }
    av_packet_unref(copy_.get());
    known_ = pictures == 1 && !unknown;
}

}  // namespace lumirack::engine
