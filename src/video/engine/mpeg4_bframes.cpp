// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/mpeg4_bframes.h"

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

// Sixteen bytes, compared all at once.
typedef uint8_t Block __attribute__((vector_size(16)));

// The first start code (00 00 01 xx) that begins at or after `from` and ends before
// `end`; null when there is none. Two zeros in a row are rare in coded data, so the
// search looks for them sixteen places at a time, and looks closer only where
// there are some: a few times a packet.
const uint8_t* nextStartCode(const uint8_t* from, const uint8_t* end) {
    const uint8_t* p = from;
    // A block's last candidate begins 15 bytes in and needs 4 bytes of its own.
    for (; end - p >= 16 + 3; p += 16) {
        Block here, next;
        std::memcpy(&here, p, sizeof here);
        std::memcpy(&next, p + 1, sizeof next);
        const auto zeroPairs = (here == 0) & (next == 0);
        uint64_t halves[2];
        std::memcpy(halves, &zeroPairs, sizeof halves);
        if ((halves[0] | halves[1]) == 0) {
            continue;
        }
        for (int k = 0; k < 16; ++k) {
            if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) {
                return p + k;
            }
        }
    }
    for (; end - p >= 4; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            return p;
        }
    }
    return nullptr;
}

// Finds the start codes as the filter does: each one wholly after the one before.
StartCodes findStartCodes(const uint8_t* data, int size) {
    constexpr uint8_t kUserData = 0xB2;
    constexpr uint8_t kVop = 0xB6;
    StartCodes found;
    const uint8_t* const end = data + size;
    for (const uint8_t* code = nextStartCode(data, end); code;
         code = nextStartCode(code + 4, end)) {
        found.userData = found.userData || code[3] == kUserData;
        if (code[3] == kVop && ++found.pictures > 1) {
            break;
        }
    }
    return found;
}

// MPEG-1 and MPEG-2 pictures: the coding type (1 I, 2 P, 3 B, 4 D) of the first
// picture in a packet, or -1 when the packet holds none whole enough to say.
int mpeg12PictureType(const AVPacket& p) {
    constexpr uint8_t kPicture = 0x00;
    const uint8_t* const end = p.data + p.size;
    for (const uint8_t* code = nextStartCode(p.data, end); code;
         code = nextStartCode(code + 4, end)) {
        if (code[3] == kPicture) {
            // Ten bits of temporal reference, then three of the coding type.
            return end - code >= 6 ? (code[5] >> 3) & 7 : -1;
        }
    }
    return -1;
}

bool isMpeg12(const AVCodecParameters* par) {
    return par->codec_id == AV_CODEC_ID_MPEG1VIDEO || par->codec_id == AV_CODEC_ID_MPEG2VIDEO;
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
    : unpacker_(makeBFrameUnpacker(par)),
      mpeg12_(isMpeg12(par)),
      known_(unpacker_ != nullptr || mpeg12_) {}

void PictureTyper::look(const AVPacket& packet, IndexedPacket& into) {
    if (!known_) {
        return;
    }
    if (mpeg12_) {
        // The parser gives each picture (a frame, or the two fields of one) a packet
        // of its own, and a program stream's times leave most references without a
        // presentation time: only the types tell the order then.
        const int type = mpeg12PictureType(packet);
        into.bframe = type == 3;
        // Before the first picture, a packet without one is the end of a picture
        // whose start was cut off (a recording begun mid-stream): it is passed over
        // as a reference would be, and the types stay known.
        known_ = (type >= 1 && type <= 4) || (type < 0 && !seenPicture_);
        seenPicture_ = seenPicture_ || type >= 1;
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
