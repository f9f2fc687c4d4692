// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A video device over FFmpeg: opens a media file, knows its length in frames of
// its timeline, and shows any frame of it exactly, drawn into a
// DisplaySurface. FFmpeg's types stay inside the implementation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/picture.h"

namespace lumirack {

class DisplaySurface;

class VideoDevice {
public:
    VideoDevice();
    ~VideoDevice();
    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

    // Opens the file, closing any earlier one first. Throws EMCIDeviceError with a
    // message for the user; nothing is open afterwards then.
    void open(const std::string& path);
    void close();
    bool isOpen() const;

    // The open file opened again, for a reader on another thread: its own demuxer
    // and decoder (with `decoderThreads` threads; 0: the program's choice), the same
    // frame index, so that every position shows the same picture as here. Nothing
    // drawn anywhere; null when no video is open. Throws as open() does.
    std::unique_ptr<VideoDevice> openTwin(int decoderThreads) const;
    // Lets go of what the decoder holds (its pictures, and its threads' own) while
    // twins do the reading: nothing is on show after it, and the next seek decodes
    // afresh, as a twin's first does. A decoder with frame threads holds a picture
    // or more a thread, about 35 MiB for a 720p MPEG-4 on 8 cores.
    void letGoOfPictures();
    // Whether the decoder works on several frames at once on threads of its own:
    // then it keeps the cores busy by itself, and readers side by side gain little.
    bool decodesInFrameThreads() const;
    // Whether a picture reached by a seek is known to be the one stepping through
    // shows, for a file of this kind (its container and codec are held by the
    // tests' readers table and the real-file check). Without it, runs step through
    // and read with one reader. False with nothing open.
    bool seeksProven() const;

    // False for a file without a video stream (sound only).
    bool hasVideo() const;
    // Frames of the timeline at frameRate() (for a file without video:
    // its duration counted at 25 frames per second).
    int32_t length() const;
    // 0 .. length(); at position p the surface shows frame min(p, length() - 1).
    int32_t position() const;
    // The timeline's frames a second: the nominal rate, or for a variable-rate file
    // the rate at which each picture has a frame of its own.
    double frameRate() const;
    // The pictures a second the file declares: its nominal (for a variable-rate
    // file, average) rate, whatever rate the timeline runs at. 25 with nothing open.
    double pictureRate() const;
    // Some pictures share a frame of the timeline and are never shown (they come
    // closer together than the timeline's finest rate allows).
    bool picturesShareSlots() const;
    // Gaps between pictures that the timeline closes up or shortens: damaged times
    // far beyond any pause, or pauses too long in all for the pictures (0: none).
    int32_t gapsClosed() const;
    // Pictures whose times ran backward against the order the decoder shows them
    // in: the timeline follows that order and lays the times out along it (0: none).
    int32_t timesBackward() const;
    // The picture's size as shown: upright, turned as the file says.
    int videoWidth() const;
    int videoHeight() const;

    // Where frames are drawn: fitted inside the surface with the aspect ratio kept,
    // centred. Null draws nowhere. Draws the current frame at once.
    void setDisplay(DisplaySurface* surface);
    DisplaySurface* display() const;
    // From the next drawing on, only columns first .. first + count - 1 of the
    // display are drawn, with the pixels a drawing of the whole display gives them;
    // the other columns keep what they showed. For a caller that reads only those
    // (a strip of the panel). A negative count draws the whole display again.
    void drawOnlyColumns(int32_t first, int32_t count);
    // Draws the current frame again (after the surface was resized, say).
    void redraw();

    // Moves to a position (clamped to 0 .. length()) and draws its frame before
    // returning. Returns 0, or an error code when the frame could not be decoded
    // (the last good picture then stays on show).
    int seek(int32_t position);

    // What is decoded on the way to a frame. Everything by default. A run that only
    // goes forward to frames far apart skips the pictures before each that nobody
    // sees and no other picture needs (SkipUnseen); one that shows only keyframes
    // has each decoded alone (KeyframesAlone). The frames shown are the same. A run
    // over a file whose seeks are not proven (see seeksProven()) decodes every
    // picture from the one on show instead, as stepping does (Stepping).
    enum class Passing { Everything, SkipUnseen, KeyframesAlone, Stepping };
    void setPassing(Passing passing);
    // The frames of the timeline whose picture is a keyframe (one decoded by
    // itself), ascending.
    std::vector<int32_t> keyframePositions() const;
    // Pictures decoded since the file was opened: what a run cost.
    int64_t picturesDecoded() const;

    // The decoded picture now on show, converted to 32-bit 0xAARRGGBB at its own
    // size (for callers that want the full resolution). Empty when there is none.
    using Picture = PictureView;  // valid until the next move
    Picture currentPicture();
    // Columns first .. first + count - 1 of that upright picture, those inside it
    // (the view's `left` says where they start), with the pixels currentPicture()
    // gives them but without converting the rest; converted once per picture shown.
    Picture currentColumns(int32_t first, int32_t count);
    // The same columns at 16 bits a sample, a deep view of deepChannels() samples a
    // pixel: a source of more than 8 bits keeps every bit (scaled to the 16-bit
    // range), an 8-bit one gives its currentColumns() pixels times 257.
    Picture currentDeepColumns(int32_t first, int32_t count);
    // Of the same columns (32-bit, or `deep` as currentDeepColumns()), only the pixels
    // of `tiles` converted, for a caller that reads a few scattered over a wide
    // stretch; the others hold nothing to read. Asked for the same columns, the same
    // tiles every time.
    Picture currentTiles(int32_t first, int32_t count, const std::vector<PictureTile>& tiles,
                         bool deep);
    // The samples a pixel of those has: 1 for a grey video, 3 (red, green, blue) for
    // any other; 3 with nothing open.
    int deepChannels() const;
    // Which coded picture is on show (its place in display order), -1 when none: a
    // step that shows the same picture again (an empty AVI chunk, a damaged frame)
    // keeps it.
    int32_t shownPicture() const;
    // When the picture on show is shown, as the file times it: `ticks` units of
    // timeNum / timeDen seconds, the units of the video stream (the same for every
    // picture of a file). Its presentation time where the file gives one, else its
    // decode time, else its frame of the timeline in those units. 0 with no picture.
    struct PictureTime {
        int64_t ticks = 0;
        int timeNum = 1;
        int timeDen = 25;
    };
    PictureTime shownTime() const;
    // Whether the picture on show is the position's own. False when it stands in
    // for one that cannot be decoded: the last good one stays on show, and the
    // positions before the first picture that decodes show that one.
    bool showsOwnPicture() const;
    // Which coded picture frame `frame` of the timeline has as its own by the file's
    // index, whether or not it decodes, without moving: -1 outside the timeline and
    // for a file without pictures.
    int32_t indexedPicture(int32_t frame) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Error codes the device stores (0 is success).
enum DeviceError : int {
    kDeviceOk = 0,
    kDeviceNotOpen = 263,
    kDeviceDecodeFailed = 277,
};

}  // namespace lumirack
