// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Go!": the slit-scan run over the player bar's video and the panel it shows.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/result_image.h"

class TMediaPlayer;
class TPanel;

namespace lumirack {

// Converts `widthText` to the slit width (nothing changes when it is not one), stops
// a play, and captures `height` rows from the strips `panel` shows while `player`
// steps. `resultWidth` is told the result's width before the result is made. Esc
// ends the run after the strip in hand, and the result holds the strips taken;
// other input during the run is dropped (see RunInput).
std::unique_ptr<ResultImage> captureFromPanel(const QString& widthText, TMediaPlayer& player,
                                              TPanel& panel, int32_t height,
                                              const std::function<void(int32_t)>& resultWidth);

// Told the number of strips done after every strip of a run, before the run asks
// whether to stop: lets a test act as the user would in the middle of a run. Empty
// unless a test sets it.
void setRunStepObserver(std::function<void(int32_t)> observer);

}  // namespace lumirack
