// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/ui/open_avi.h"

#include "video/ui/media_player.h"

namespace lumirack {

// Hands the player the file name first, then has the player open.
void openVideo(TMediaPlayer& player, const QString& fileName) {
    player.setFileName(fileName);
    player.open();
}

}  // namespace lumirack
