// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/player.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/errors.h"

namespace lumirack {

namespace {

// Serials start at 1 and the counter is atomic, so no two players, on any threads, ever get the
// same one; the post-increment hands out the value before it.
uint64_t nextSerial() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

Player::Player() : serial_(nextSerial()) {}

void Player::requireOpen() const {
    if (!device_.isOpen()) {
        throw EMCIDeviceError("No MCI device open");
    }
}

void Player::close() {
    // Whatever was open, the player is left NotReady with no capabilities, every button disabled
    // and no error.
    device_.close();
    // An open always closes first, so this marks every new video too.
    serial_ = nextSerial();
    mode_ = PlayerMode::NotReady;
    caps_ = {};
    for (bool& e : enabled_) {
        e = false;
    }
    error_ = kDeviceOk;
}

void Player::open() {
    close();
    try {
        device_.open(fileName);
    } catch (...) {
        // A failed open is closed again, so the player is left NotReady with every button
        // disabled, and the device's exception is rethrown.
        close();
        throw;
    }
    error_ = kDeviceOk;
    mode_ = PlayerMode::Stopped;
    // A step is a tenth of the length by integer division: 250 frames step 25 at a time, and under
    // 10 frames a step moves nothing.
    frames_ = device_.length() / 10;
    caps_.canPlay = true;
    caps_.showsVideo = device_.hasVideo();
    caps_.canStep = device_.hasVideo();
    applyOpenRules();
}

// After an open, Play, Step and Back follow the capabilities, and Pause and Stop stay off until
// play begins.
void Player::applyOpenRules() {
    setEnabled(PlayerButton::Play, caps_.canPlay);
    setEnabled(PlayerButton::Step, caps_.canStep);
    setEnabled(PlayerButton::Back, caps_.canStep);
    setEnabled(PlayerButton::Pause, false);
    setEnabled(PlayerButton::Stop, false);
}

void Player::afterStopLikeClick() {
    setEnabled(PlayerButton::Play, caps_.canPlay);
    setEnabled(PlayerButton::Pause, false);
    setEnabled(PlayerButton::Stop, false);
}

void Player::startClock() {
    // tick counts frames from this position and this time, so a resume from pause starts the clock
    // afresh where play stopped.
    playFrom_ = device_.position();
    playStart_ = Clock::now();
    mode_ = PlayerMode::Playing;
}

void Player::play() {
    requireOpen();
    if (device_.position() >= device_.length()) {
        error_ = device_.seek(0);
    }
    startClock();
    error_ = kDeviceOk;
}

void Player::pause() {
    requireOpen();
    // Pause toggles: Playing becomes Paused, Paused resumes through startClock, and any other mode
    // is left as it is.
    if (mode_ == PlayerMode::Playing) {
        mode_ = PlayerMode::Paused;
    } else if (mode_ == PlayerMode::Paused) {
        startClock();
    }
    error_ = kDeviceOk;
}

void Player::stop() {
    requireOpen();
    mode_ = PlayerMode::Stopped;
    error_ = kDeviceOk;
}

void Player::stopPlayback() {
    // A step or a capture during play stops it, and the bar shows that.
    if (mode_ == PlayerMode::Playing || mode_ == PlayerMode::Paused) {
        mode_ = PlayerMode::Stopped;
        afterStopLikeClick();
    }
}

void Player::moveBy(int64_t frames, bool rewindAtEnd) {
    requireOpen();
    // Without video nothing moves and error_ keeps its value.
    if (!device_.hasVideo()) {
        return;
    }
    stopPlayback();
    if (rewindAtEnd && device_.position() >= device_.length()) {
        error_ = device_.seek(0);
    }
    // Worked out in 64 bits before the clamp, so a large step cannot overflow: from 90 of a length
    // of 100, a step of 25 gives 115, clamped to 100.
    const int64_t target = int64_t(device_.position()) + frames;
    error_ = device_.seek(int32_t(std::clamp<int64_t>(target, 0, device_.length())));
}

void Player::step() {
    moveBy(frames_, true);
}

void Player::moveTo(int32_t position) {
    requireOpen();
    // Passing the difference lands moveBy on `position`, clamped to 0 .. length.
    moveBy(int64_t(position) - device_.position(), false);
}

void Player::back() {
    // No rewind: at the start, back stays there.
    moveBy(-int64_t(frames_), false);
}

int32_t Player::length() {
    requireOpen();
    error_ = kDeviceOk;
    return device_.length();
}

int32_t Player::position() {
    requireOpen();
    error_ = kDeviceOk;
    return device_.position();
}

bool Player::tick(Clock::time_point now) {
    if (mode_ != PlayerMode::Playing || !device_.isOpen()) {
        return false;
    }
    const double elapsed = std::chrono::duration<double>(now - playStart_).count();
    // The frame due is truncated: from frame 40 at 25 frames a second, 2.5 s later gives 40 + 62 =
    // 102, then clamped to the length.
    const int64_t due = int64_t(playFrom_) + int64_t(elapsed * device_.frameRate());
    const int32_t length = device_.length();
    const int32_t target = int32_t(std::clamp<int64_t>(due, 0, length));
    if (target != device_.position()) {
        // A late tick shows the frame due now, not every one it missed.
        error_ = device_.seek(target);
    }
    if (device_.position() >= length) {
        // The device reports the end of play, and it is stopped.
        mode_ = PlayerMode::Stopped;
        afterStopLikeClick();
        return true;
    }
    return false;
}

std::chrono::milliseconds Player::timeToNextFrame(Clock::time_point now) const {
    // A device that reports no positive rate is timed at 25, so the divisions never divide by
    // zero; outside play the wait is one frame's period, 40 ms at 25.
    const double rate = device_.frameRate() > 0 ? device_.frameRate() : 25.0;
    if (mode_ != PlayerMode::Playing) {
        return std::chrono::milliseconds(int(1000 / rate));
    }
    const double elapsed = std::chrono::duration<double>(now - playStart_).count();
    // The next whole frame boundary after `elapsed`: at 25 a second and 0.1 s in, frame 3 is due
    // at 0.12 s, some 20 ms away.
    const double next = (std::floor(elapsed * rate) + 1) / rate;
    const auto wait = std::chrono::milliseconds(int64_t(std::ceil((next - elapsed) * 1000)));
    // Never less than 1 ms, so a caller waiting on this never waits for nothing.
    return std::max(wait, std::chrono::milliseconds(1));
}

void Player::click(PlayerButton b) {
    if (!enabled(b)) {
        return;
    }
    switch (b) {
        case PlayerButton::Play:
            play();
            break;
        case PlayerButton::Pause:
            pause();
            break;
        case PlayerButton::Stop:
            stop();
            break;
        case PlayerButton::Step:
            step();
            break;
        case PlayerButton::Back:
            back();
            break;
    }
    // The buttons follow a command only when it worked.
    if (error_ != kDeviceOk || !device_.isOpen()) {
        return;
    }
    // Play turns on Pause and Stop and turns itself off; Pause turns Play back on and stays on
    // itself, so a second click resumes.
    switch (b) {
        case PlayerButton::Play:
            setEnabled(PlayerButton::Pause, true);
            setEnabled(PlayerButton::Stop, true);
            setEnabled(PlayerButton::Play, false);
            break;
        case PlayerButton::Pause:
            setEnabled(PlayerButton::Play, caps_.canPlay);
            break;
        case PlayerButton::Stop:
        case PlayerButton::Step:
        case PlayerButton::Back:
            afterStopLikeClick();
            break;
    }
}

}  // namespace lumirack
