// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG-4 Part 2 as DivX wrote it to AVI packs a B-frame into the chunk of the
// reference before it and leaves an empty placeholder after. Unpacked, every packet
// holds one picture again, in its own time slot; and each picture's header says
// whether it is a B-frame, which gives the display order where AVI gives no times.
// MPEG-1 and MPEG-2 pictures say so too, which a program stream needs: it gives
// presentation times to only some of its pictures.

#include "video/engine/ffmpeg_raii.h"
#include "video/engine/frame_index.h"

namespace lumirack::engine {

// The unpacking filter for MPEG-4 Part 2; null for other codecs (or when FFmpeg
// lacks the filter: the pictures then go to the decoder as they are).
av::BsfPtr makeBFrameUnpacker(const AVCodecParameters* par);

// Reads the picture types of packets while the index is built.
class PictureTyper {
public:
    explicit PictureTyper(const AVCodecParameters* par);
    // True while every packet so far held exactly one picture of a known type.
    bool typesKnown() const { return known_; }
    // Whether the decoder may need the unpacking filter: unless the types stayed
    // known and the filter let every packet through as it came (nothing packed,
    // nothing rewritten), in which case the decoder sees the same packets without it.
    bool unpackingNeeded() const { return !known_ || changed_; }
    // Marks a packet a B-frame when its one picture is one.
    void look(const AVPacket& packet, IndexedPacket& into);

private:
    av::BsfPtr unpacker_;
    av::PacketPtr copy_ = av::makePacket();
    // MPEG-1 or MPEG-2: one picture a packet, its type in its header.
    bool mpeg12_ = false;
    bool seenPicture_ = false;
    bool known_ = false;
    bool changed_ = false;
    // A packet held two pictures: from then on every packet goes through the filter,
    // which may be holding one back.
    bool packed_ = false;
};

}  // namespace lumirack::engine
