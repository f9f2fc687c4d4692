// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures' encoder: FFV1 taking the 32-bit pixels as they are, or libx264
// taking them converted to 4:2:0 by the BT.709 matrix at limited range. It has two
// canvases, so that one is filled while the other is coded on another thread.

#include <functional>
#include <vector>

#include "video/engine/ffmpeg_raii.h"
#include "video/video_writer.h"

namespace lumirack::engine {

class PictureEncoder {
public:
    // Opens the encoder for the settings, its header made global when the
    // container keeps it apart (`globalHeader`). Throws EConvertError when this
    // FFmpeg lacks the codec or it refuses the picture's size.
    PictureEncoder(const VideoWriterSettings& settings, bool globalHeader);

    static constexpr int kCanvases = 2;

    const AVCodecContext* context() const { return context_.get(); }
    // Canvas `slot` (0 or 1), to be filled whole; not while it is being sent.
    VideoWriter::Canvas canvas(int slot);
    // Codes canvas `slot` as the picture at `pts`, handing each packet made to
    // `deliver`. Throws EWriteError when the encoder fails.
    void send(int slot, int64_t pts, const std::function<void(AVPacket*)>& deliver);
    // Codes what the encoder still holds.
    void flush(const std::function<void(AVPacket*)>& deliver);

private:
    void receive(const std::function<void(AVPacket*)>& deliver);

    av::CodecPtr context_;
    av::FramePtr frames_[kCanvases] = {av::makeFrame(), av::makeFrame()};
    av::PacketPtr packet_ = av::makePacket();
    // For H.264: the pixels as filled, converted into the frame on sending.
    std::vector<uint32_t> rgb_[kCanvases];
    av::SwsPtr toYuv_;
};

}  // namespace lumirack::engine
