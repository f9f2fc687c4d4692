// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound streams of a file copied into another as they are (no decoding), each
// packet at its own time, read only as far as the pictures written beside them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/input_copy.h"
#include "video/engine/ffmpeg_raii.h"

namespace lumirack::engine {

class SoundCopy {
public:
    // Opens `path` for reading and adds a stream to `out` for every sound stream of
    // it, to be copied from time `from` (in units of `base`) on.
    // Throws EMCIDeviceError when the file cannot be read, EConvertError when a
    // stream cannot go into `out`'s container.
    SoundCopy(const std::string& path, AVFormatContext* out, AVRational base, int64_t from);

    // Writes the packets before `time` (units of the base) into the file, once its
    // header is written. Throws EWriteError.
    void copyUntil(int64_t time);

private:
    // The next packet of a copied stream into held_; false at the end.
    bool readAhead();
    // The held packet's time in units of the base.
    int64_t heldTime() const;

    AVFormatContext* out_;
    // The file read, or the copy of an input that can be read only once.
    std::shared_ptr<const InputCopy> input_;
    av::FormatPtr in_;
    AVRational base_;
    int64_t from_;
    std::vector<int> outIndex_;     // per stream of the input: its stream in `out`, or -1
    std::vector<int64_t> lastDts_;  // per stream of `out`, in its own units
    // Per stream of `out`: how much later than its own time each packet is written
    // (seconds), for a reader that takes that off.
    std::vector<AVRational> ahead_;
    av::PacketPtr held_ = av::makePacket();
    bool holding_ = false;
    bool ended_ = false;
};

}  // namespace lumirack::engine
