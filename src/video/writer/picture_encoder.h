// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures' encoder: FFV1 taking the 32-bit pixels as they are, or libx264
// taking them converted to 4:2:0 by the BT.709 matrix at limited range.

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

    const AVCodecContext* context() const { return context_.get(); }
    VideoWriter::Canvas canvas();
    // Codes the canvas as the picture at `pts`, handing each packet made to `deliver`.
    // Throws EWriteError when the encoder fails.
    void send(int64_t pts, const std::function<void(AVPacket*)>& deliver);
    // Codes what the encoder still holds.
    void flush(const std::function<void(AVPacket*)>& deliver);

private:
    void receive(const std::function<void(AVPacket*)>& deliver);

    av::CodecPtr context_;
    av::FramePtr frame_ = av::makeFrame();
    av::PacketPtr packet_ = av::makePacket();
    // For H.264: the pixels as filled, converted into the frame on sending.
    std::vector<uint32_t> rgb_;
    av::SwsPtr toYuv_;
};

}  // namespace lumirack::engine
