// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/capture/go_to_strip.h"

#include "gui/player/media_player.h"
#include "slitscan/result_image.h"

namespace lumirack {

bool goToStrip(TMediaPlayer& player, const ResultImage* result, int32_t strip) {
    if (result == nullptr || !player.player().isOpen()) {
        return false;
    }
    const StripRecord& record = result->record();
    // The check uses the video serial, not the file. A negative strip, or one past the record's
    // end, returns false before the player moves.
    if (record.video != player.player().videoSerial() || strip < 0 ||
        std::size_t(strip) >= record.strips.size()) {
        return false;
    }
    player.moveTo(record.strips[std::size_t(strip)].frame);
    return true;
}

}  // namespace lumirack
