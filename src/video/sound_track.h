// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound of a media file, for what is drawn beside a result and for finding the
// start signal: its envelope over spans of the timeline and its level over time,
// all channels mixed into one. Each question decodes the sound once from its start,
// so that a film of hours never has its samples in memory. FFmpeg's types stay
// inside the implementation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumirack {

class SoundTrack {
public:
    // The best sound stream of the file. Throws EMCIDeviceError when the file
    // cannot be opened, holds no sound, or its sound cannot be decoded.
    explicit SoundTrack(const std::string& path);
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // A stretch of the timeline in seconds, [from, to).
    struct Span {
        double from = 0;
        double to = 0;
    };
    // The lowest and highest mixed sample of a span, full scale being -1 .. 1; both
    // 0 for a span that holds no sample.
    struct Envelope {
        float low = 0;
        float high = 0;
    };
    // One envelope per span, in their order; the spans must come in order of their
    // starts (they may overlap). Throws EMCIDeviceError when the sound cannot be read.
    std::vector<Envelope> envelope(const std::vector<Span>& spans) const;

    // The root mean square of the mixed samples in consecutive blocks of `block`
    // seconds, the first starting at `start` seconds of the timeline (where the
    // sound starts).
    struct Levels {
        double start = 0;
        double block = 0;
        std::vector<float> rms;
    };
    Levels levels(double block) const;

    // Times are those of the timeline: seconds since the video's first picture (in
    // a file without video, since the sound's own start).

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumirack
