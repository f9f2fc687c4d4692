// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ui/capture_command.h"

#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "capture/ui/run_input.h"
#include "video/ui/media_player.h"
#include "video/ui/panel.h"

namespace lumirack {

namespace {

std::function<void(int32_t)>& stepObserver() {
    // A function-local static is shared by every run and exists from its first use.
    static std::function<void(int32_t)> observer;
    return observer;
}

}  // namespace

void setRunStepObserver(std::function<void(int32_t)> observer) {
    // Passing an empty function removes the observer.
    stepObserver() = std::move(observer);
}

std::unique_ptr<ResultImage> captureFromPanel(const QString& widthText, TMediaPlayer& bar,
                                              TPanel& panel, int32_t height,
                                              const std::function<void(int32_t)>& resultWidth) {
    const int32_t w = strToInt(widthText.toStdString());
    Player& player = bar.player();
    // A run while the video plays stops the play first, and the bar shows it.
    if (player.isOpen()) {
        player.stopPlayback();
        // The bar is redrawn so that it shows the stopped play before the run starts stepping.
        bar.update();
    }
    TPanel::Reader reader(panel);
    // While `input` lives, its event filter holds back user input. It is destroyed at the return,
    // which removes the filter.
    RunInput input;
    CaptureOptions options;
    options.width = w;
    options.stripHeight = height;
    options.resultWidthChanged = resultWidth;
    if (const auto& observer = stepObserver()) {
        // The lambda refers to the static observer itself, and only the count of strips done is
        // passed on; the total is dropped.
        options.progress = [&observer](int32_t done, int32_t) { observer(done); };
    }
    options.stopRequested = [&input] { return input.stopRequested(); };
    auto result = captureFromPanel(player, reader.pixels(), options);
    // Events still queued when the run ends are handled once more while the filter stands, so
    // input from the last interval is swallowed.
    input.drain();
    // The bar is redrawn to show where the stepping left the video.
    bar.update();
    return result;
}

}  // namespace lumirack
