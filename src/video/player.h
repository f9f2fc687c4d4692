// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media player's own state over a VideoDevice: the mode, the step count, the
// last error code, the capabilities found at open, and
// which of the bar's buttons are enabled. Play is a clock that the owner ticks.

#include <chrono>
#include <cstdint>
#include <string>

#include "video/video_device.h"

namespace lumirack {

enum class PlayerButton { Play = 0, Pause, Stop, Step, Back };
constexpr int kPlayerButtonCount = 5;

enum class PlayerMode { NotReady, Stopped, Playing, Paused };

struct PlayerCapabilities {
    bool canPlay = false;
    bool showsVideo = false;
    bool canStep = false;
};

class Player {
public:
    using Clock = std::chrono::steady_clock;

    Player();

    VideoDevice& device() { return device_; }
    const VideoDevice& device() const { return device_; }

    std::string fileName;

    // Closes any open file, then opens fileName. Throws EMCIDeviceError.
    void open();
    void close();
    bool isOpen() const { return device_.isOpen(); }

    // These raise EMCIDeviceError "No MCI device open" when nothing is open.
    void play();
    void pause();
    void stop();
    void step();
    void back();
    int32_t length();
    int32_t position();
    // Ends play or pause, as a stop click does; nothing when stopped.
    void stopPlayback();
    // Goes to a position as a step goes (a play ends, the frame is drawn before
    // returning), without the step count or the rewind at the end.
    void moveTo(int32_t position);

    // Changes with every open and close, even of the same file, and is never the
    // same for two players: whoever keeps a position of a video checks it against
    // this before leading the player back there.
    uint64_t videoSerial() const { return serial_; }

    // Advances play to the frame due now; returns true when play ended with this
    // tick (the buttons then follow the end-of-play rule).
    bool tick(Clock::time_point now);
    bool tick() { return tick(Clock::now()); }
    // How long until the next frame of play is due.
    std::chrono::milliseconds timeToNextFrame(Clock::time_point now) const;

    PlayerMode mode() const { return mode_; }
    int32_t frames() const { return frames_; }
    void setFrames(int32_t frames) { frames_ = frames; }
    int error() const { return error_; }
    const PlayerCapabilities& capabilities() const { return caps_; }
    bool enabled(PlayerButton b) const { return enabled_[int(b)]; }
    // What the bar does on a click: nothing when the button is disabled.
    void click(PlayerButton b);

private:
    void requireOpen() const;
    // Step (forward, from the start again when at the end) or back by `frames`.
    void moveBy(int64_t frames, bool rewindAtEnd);
    void applyOpenRules();
    void setEnabled(PlayerButton b, bool on) { enabled_[int(b)] = on; }
    void afterStopLikeClick();
    void startClock();

    VideoDevice device_;
    PlayerMode mode_ = PlayerMode::NotReady;
    PlayerCapabilities caps_;
    int32_t frames_ = 0;
    int error_ = 0;
    bool enabled_[kPlayerButtonCount] = {};
    uint64_t serial_;
    // Play's clock: the position at playStart_ and when that was.
    int32_t playFrom_ = 0;
    Clock::time_point playStart_{};
};

}  // namespace lumirack
