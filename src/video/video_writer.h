// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A video file written picture by picture: the pictures coded by FFV1 into
// Matroska (without loss) or by H.264 into MP4, each at the time it is given, the
// sound streams of another file copied beside them as they are. FFmpeg's types
// stay inside the implementation.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace lumirack {

enum class VideoCodec {
    Ffv1,  // 32-bit RGB without loss, in Matroska
    H264,  // 4:2:0 by libx264 at a constant quality, in MP4
};

struct VideoWriterSettings {
    VideoCodec codec = VideoCodec::Ffv1;
    int width = 0;
    int height = 0;
    // libx264's constant rate factor: 0 (without loss) .. 51; 18 looks like the source.
    int crf = 18;
    // The pictures' times count in units of num / den seconds.
    int timeNum = 1;
    int timeDen = 25;
    // How long a picture is shown, in those units, where nothing later says: the
    // last one's duration.
    int64_t frameTicks = 1;
    // The file whose sound streams are copied (empty: none), from their packets at
    // `soundFrom` (in the pictures' units) on.
    std::string soundOf;
    int64_t soundFrom = std::numeric_limits<int64_t>::min();
};

class VideoWriter {
public:
    // Writes the file's header to `fd` (open for writing, and for seeking where it
    // is a regular file; it stays the caller's). Throws EConvertError when the
    // codec or a sound stream cannot go into the container, EMCIDeviceError when
    // the sound's file cannot be read, EWriteError when the header cannot be
    // written: all before any picture.
    VideoWriter(int fd, const VideoWriterSettings& settings);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // The next picture's pixels (0xAARRGGBB, the alpha ignored), rows `stride`
    // pixels apart, for the caller to fill whole before write().
    struct Canvas {
        uint32_t* pixels = nullptr;
        std::ptrdiff_t stride = 0;
    };
    Canvas canvas();
    // Codes the canvas as the picture shown at `time` (in the settings' units,
    // later than the picture before; one that is not is moved on to the first
    // unit after it), with the sound up to then. Throws EWriteError.
    void write(int64_t time);
    // Codes what the encoder holds, the rest of the sound (its packets before
    // `soundUntil`), and the file's index. Throws EWriteError. The file is complete
    // only after this.
    void finish(int64_t soundUntil = std::numeric_limits<int64_t>::max());

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether this build's FFmpeg can code the pictures so (libx264 is optional in it).
bool canEncode(VideoCodec codec);

}  // namespace lumirack
