// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sounds.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/command.h"
#include "support/fixtures.h"

namespace fixtures {

// The cache key takes in the video, the lavfi source and the codec. ffmpeg writes to a temporary
// file that is renamed only on success, so a failed run never leaves a file that the exists()
// check would later accept. The video stream is copied, not re-encoded.
std::string withSound(const std::string& video, const std::string& name, const std::string& source,
                      const std::string& codec) {
    const std::string path = cachedPath(name, {video, source, codec});
    if (std::filesystem::exists(path)) {
        return path;
    }
    // The temporary name keeps `name`'s extension, because ffmpeg picks the container from it.
    const std::string tmp = tempPath("partial" + std::filesystem::path(name).extension().string());
    const int status =
        run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quote(video) + " -f lavfi -i " +
            quote(source) + " -map 0:v -map 1:a -c:v copy -c:a " + quote(codec) + " " + quote(tmp));
    if (status != 0) {
        std::filesystem::remove(tmp);
        throw std::runtime_error("ffmpeg failed to make " + name);
    }
    std::filesystem::rename(tmp, path);
    return path;
}

// ffprobe gives the first sound stream's rate and channel count. ffmpeg then writes that stream to
// stdout as interleaved 32-bit little-endian floats, which are averaged over the channels of each
// sample frame.
DecodedSound ffmpegSound(const std::string& path) {
    const Ran probe = runCapturing(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=sample_rate,channels -of csv=p=0 " +
        quote(path));
    DecodedSound sound;
    int channels = 0;
    if (probe.status != 0 || std::sscanf(probe.out.c_str(), "%d,%d", &sound.rate, &channels) != 2 ||
        channels <= 0) {
        throw std::runtime_error("ffprobe finds no sound in " + path + ": " + probe.out);
    }
    const Ran raw =
        runCapturing("ffmpeg -nostdin -v error -i " + quote(path) + " -map 0:a:0 -f f32le -");
    if (raw.status != 0) {
        throw std::runtime_error("ffmpeg cannot decode the sound of " + path + ": " + raw.err);
    }
    // A trailing partial frame is dropped. For example, with 2 channels (8 bytes a frame), 100
    // bytes give 12 frames.
    const std::size_t frames = raw.out.size() / (sizeof(float) * std::size_t(channels));
    sound.mixed.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            float v = 0;
            // Sample c of frame i lies at byte (i * channels + c) * 4. memcpy reads it without
            // assuming the buffer is aligned for floats.
            std::memcpy(&v, raw.out.data() + (i * std::size_t(channels) + std::size_t(c)) * 4, 4);
            sum += v;
        }
        sound.mixed[i] = sum / float(channels);
    }
    return sound;
}

}  // namespace fixtures
