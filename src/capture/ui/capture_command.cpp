// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ui/capture_command.h"

#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "video/ui/media_player.h"
#include "video/ui/panel.h"

namespace lumirack {

std::unique_ptr<ResultImage> captureFromPanel(const QString& widthText, TMediaPlayer& bar,
                                              TPanel& panel, int32_t height,
                                              const std::function<void(int32_t)>& resultWidth) {
    const int32_t w = strToInt(widthText.toStdString());
    Player& player = bar.player();
    // A run while the video plays stops the play first, and the bar shows it.
    if (player.isOpen()) {
        player.stopPlayback();
        bar.update();
    }
    TPanel::Reader reader(panel);
    CaptureOptions options;
    options.width = w;
    options.stripHeight = height;
    options.resultWidthChanged = resultWidth;
    auto result = captureFromPanel(player, reader.pixels(), options);
    bar.update();
    return result;
}

}  // namespace lumirack
