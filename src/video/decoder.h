// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decoder: FFmpeg's codec context fed from the media file. Every packet is
// tagged with its decode index on the way in, and the decoder hands the tag back on
// the picture made from it, whatever order it shows them in.

#include <deque>
#include <vector>

#include "video/ffmpeg_raii.h"
#include "video/frame_types.h"
#include "video/media_file.h"

namespace lumirack::engine {

class Decoder {
public:
    // `countRanks`: the display order is counted from the output, so the decoder
    // must hand out every picture, even those it cannot make whole after a seek.
    // Throws EMCIDeviceError when the decoder cannot be had.
    Decoder(const AVStream* stream, bool countRanks);

    // Starts again at packet `first`, already read from the file; the packets after
    // it come from the file in turn.
    void restart(AVPacket* first, DecodeIndex index);
    // Forgets everything in flight (before the demuxer moves).
    void flush();

    // The next picture out, read into `frame`; false when no more will come (the
    // stream ended, or the decoder only fails).
    bool receive(MediaFile& file, AVFrame* frame);
    bool drained() const { return drained_; }

    // The decode index a picture came from; invalid when the tag was lost.
    static DecodeIndex tagOf(const AVFrame* frame);

private:
    void feed(AVPacket* packet, DecodeIndex index);
    void endOfStream();
    // Sends what waits; false when the decoder has no room now.
    bool sendPending();

    av::CodecPtr context_;
    av::BsfPtr unpacker_;
    av::PacketPtr read_ = av::makePacket();
    // A packet to fill, from those used before where there are any, and the
    // return of one done with: stepping through a file then allocates none.
    av::PacketPtr spare();
    void recycle(av::PacketPtr packet);
    // Packets for the decoder that it had no room for yet, in order.
    std::deque<av::PacketPtr> pending_;
    std::vector<av::PacketPtr> spares_;
    DecodeIndex nextPacket_{0};
    bool endSent_ = false;  // the decoder has been told the stream ended
    bool endPending_ = false;
    bool drained_ = false;  // and has given everything back
};

}  // namespace lumirack::engine
