// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/mpeg4_bframes.h"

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
