// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress bar lumirack-scan draws on a terminal: frames done, the speed and
// the time left, on one line drawn again at most ten times a second.

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace lumirack::scan {

class ProgressBar {
public:
    // Draws nothing unless `enabled`.
    ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

    // `done` of `total` strips; the last one is always drawn.
    void update(int32_t done, int32_t total);
    // Ends the line, if one was drawn, so that what follows starts on its own.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

}  // namespace lumirack::scan
