// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The opened media file: FFmpeg's format context, the stream we show, its nominal
// rate and upright turn, and the one loop that reads its packets. Opening fails with
// the message the user sees.

#include <cstdint>
#include <memory>
#include <string>

#include "base/fs/input_copy.h"
#include "video/engine/ffmpeg_raii.h"
#include "video/engine/frame_index.h"

namespace lumirack::engine {

class MediaFile {
public:
    // Throws EMCIDeviceError with a message for the user. An input that can be read
    // only once (a FIFO) is read from its copy (see InputCopy), the messages naming
    // it as the user did.
    explicit MediaFile(const std::string& path);
    // The same file opened again as `like` was: its edit list ignored where that
    // one's is, so that both read the same packets with the same times.
    static MediaFile openedAs(const MediaFile& like);

    const std::string& path() const { return path_; }
    bool hasVideo() const { return stream_ != nullptr; }
    // See seeksProven() in proven_kinds.h.
    bool seeksProven() const;
    // The video stream (null for a file without one).
    const AVStream* stream() const { return stream_; }
    AVRational frameRate() const { return rate_; }
    // For a file without video: its duration counted at 25 frames per second.
    int32_t soundFrames() const { return soundFrames_; }
    // Degrees clockwise (0, 90, 180 or 270) the pictures turn to stand upright.
    int rotation() const { return rotation_; }
    // The picture's size as shown: upright, turned as rotation() says (0 without video).
    int uprightWidth() const;
    int uprightHeight() const;

    // The next packet of the video stream, empty ones included; false at the end
    // of what can be read.
    bool readVideoPacket(AVPacket* packet);
    // Reads every packet once (no decoding) and says what the index needs.
    IndexFacts readIndexFacts();
    // Puts the demuxer at or before the packet, by time or by position. False
    // when the container cannot go there.
    bool seekBefore(const IndexedPacket& target, bool first);

    // Messages for failures found after the file opened.
    [[noreturn]] void failNoFrames() const;
    [[noreturn]] void failFirstFrame() const;

private:
    MediaFile(const std::string& path, bool withoutEdits);
    // Shows this stream, the others left unread.
    void useStream(int video);
    bool isMp4() const;
    // The container marks the packet's picture, after the stream's start, not to be
    // shown.
    bool hiddenAfterTheStart(const AVPacket& packet) const;
    // Opens the file again, its edit list ignored; false (and the file as it was)
    // when that cannot be done.
    bool reopenWithoutEdits();
    // Opens the file again as it is opened now, at its start; false (and the file as
    // it was) when that cannot be done.
    bool reopen();

    std::string path_;
    // What is opened for it, once or again.
    std::shared_ptr<const InputCopy> input_;
    av::FormatPtr format_;
    AVStream* stream_ = nullptr;
    AVRational rate_{25, 1};
    int32_t soundFrames_ = 0;
    int rotation_ = 0;
    bool editsIgnored_ = false;
};

// An FFmpeg object could not be made: the message for the user, cut to size.
[[noreturn]] void failDevice(const std::string& message);

}  // namespace lumirack::engine
