// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decoder: FFmpeg's codec context fed from the media file, the one reader of
// the file's packets once it is open. Every packet is tagged with its decode index
// on the way in, and the decoder hands the tag back on the picture made from it,
// whatever order it shows them in.

#include <atomic>
#include <deque>
#include <vector>

#include "video/engine/ffmpeg_raii.h"
#include "video/engine/frame_index.h"
#include "video/engine/frame_types.h"
#include "video/engine/media_file.h"

namespace lumirack::engine {

class Decoder {
public:
    // `countRanks`: the display order is counted from the output, so the decoder
    // must hand out every picture, even those it cannot make whole after a seek.
    // `unpack`: the packets go through the unpacking filter first (MPEG-4 Part 2
    // only; see makeBFrameUnpacker()), which costs a pass over every byte.
    // `threads`: how many the decoder may use; 0 leaves it the program's own choice
    // (see decodeThreads()), for a decoder that has the machine to itself.
    // Throws EMCIDeviceError when the decoder cannot be had.
    Decoder(MediaFile& file, bool countRanks, bool unpack = true, int threads = 0);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Forgets everything in flight, moves the file to packet `at` of the index and
    // decodes from there on. False when the file cannot be put there (it landed
    // after it, or on a packet the index does not know): nothing is in flight then.
    bool restartAt(const FrameIndex& index, DecodeIndex at);

    // The next picture out, read into `frame`; false when no more will come (the
    // stream ended, or the decoder only fails).
    bool receive(AVFrame* frame);
    bool drained() const { return end_ == End::Drained; }
    // Whether the decoder runs on several frames at once (its own threads then keep
    // the machine's cores busy).
    bool frameThreaded() const;

    // On the way to the picture `target` of `index`: the pictures shown before it
    // that no other picture refers to are passed over undecoded, as nobody sees
    // them. Null decodes every picture again.
    void skipBefore(const FrameIndex* index, DisplayRank target);
    // Reads no packet after `last`: the stream ends there for the decoder, so that
    // what it holds comes out without it decoding more (invalid: it reads on). Kept
    // over a restart.
    void endAfter(DecodeIndex last) { endAfter_ = last; }
    // Pictures the decoder has made since it was started, those never handed out
    // too (the frame threads run ahead of what is asked for).
    int64_t picturesMade() const { return made_.load(std::memory_order_relaxed); }

    // The decode index a picture came from; invalid when the tag was lost.
    static DecodeIndex tagOf(const AVFrame* frame);

private:
    // How far the decoder is with the end of the stream.
    enum class End {
        Reading,  // packets still come from the file
        Pending,  // the file has ended; the decoder is yet to be told
        Sent,     // told, and giving back what it holds
        Drained,  // it has given everything back (or only fails)
    };

    // Puts the file where reading leads to packet `at`: false when it cannot go
    // there. `landmark` is set to the packet that, read whole, names those after
    // it (invalid: reading starts at the first).
    bool seekFor(const FrameIndex& index, DecodeIndex at, DecodeIndex& landmark);
    // Forgets everything in flight (before the demuxer moves).
    void flush();
    // Queues the packet for the decoder, tagged with its decode index; takes its
    // bytes over, leaving it blank.
    void feed(AVPacket* packet, DecodeIndex index);
    void endOfStream();
    // Moves what the unpacker has made to the packets waiting for the decoder.
    void takeUnpacked();
    // Sends what waits; false when the decoder has no room now.
    bool sendPending();

    MediaFile& file_;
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
    End end_ = End::Reading;
    const FrameIndex* skipIndex_ = nullptr;
    DisplayRank skipTarget_;
    DecodeIndex endAfter_;
    // It has read the stream's first picture (see restartAt()).
    bool learnedStart_ = false;
    std::atomic<int64_t> made_{0};
    // Buffers are cleared before a picture is decoded into them (see countedBuffer()).
    bool clearBuffers_ = false;
    // Every picture made takes a buffer first: counts it, then gives FFmpeg's own.
    static int countedBuffer(AVCodecContext* context, AVFrame* frame, int flags);
};

}  // namespace lumirack::engine
