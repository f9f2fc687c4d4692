// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/start_signal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumirack::scan {

std::optional<double> startSignal(const SoundTrack::Levels& levels) {
    const std::vector<float>& rms = levels.rms;
    if (rms.size() < std::size_t(kLevelWindow)) {
        return std::nullopt;
    }
    // Each window's mean square over its blocks, by a running sum.
    const std::size_t windows = rms.size() - kLevelWindow + 1;
    std::vector<double> level(windows);
    double sum = 0;
    for (std::size_t b = 0; b < rms.size(); ++b) {
        sum += double(rms[b]) * rms[b];
        if (b >= std::size_t(kLevelWindow)) {
            sum -= double(rms[b - kLevelWindow]) * rms[b - kLevelWindow];
        }
        if (b + 1 >= std::size_t(kLevelWindow)) {
            level[b + 1 - kLevelWindow] = std::sqrt(std::max(sum, 0.0) / kLevelWindow);
        }
    }
    // The floor from windows that do not overlap, so that each moment counts once.
    std::vector<double> apart;
    for (std::size_t w = 0; w < windows; w += kLevelWindow) {
        apart.push_back(level[w]);
    }
    const auto at = apart.begin() + std::ptrdiff_t(double(apart.size() - 1) * kFloorQuantile);
    std::nth_element(apart.begin(), at, apart.end());
    const double threshold = std::max(*at * kAboveFloor, kQuietest);
    for (std::size_t w = 0; w < windows; ++w) {
        if (level[w] <= threshold) {
            continue;
        }
        // A window above the threshold holds a block above it.
        std::size_t b = w;
        while (b + 1 < w + kLevelWindow && rms[b] <= threshold) {
            ++b;
        }
        return levels.start + double(b) * levels.block;
    }
    return std::nullopt;
}

}  // namespace lumirack::scan
