// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/player/open_avi.h"

#include <sys/stat.h>

#include <string>

#include "base/errors.h"
#include "gui/player/media_player.h"

namespace lumirack {

namespace {

// Whether the name leads (links followed) to something there that is neither a
// regular file nor a folder. Opening a FIFO waits for a writer, and a device may
// hold an open as long: the window must never wait on a file. A folder opens at
// once, and the player has its own words for one.
bool cannotBeAVideo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

void openVideo(TMediaPlayer& player, const QString& fileName) {
    player.setFileName(fileName);
    // The name as the player opens it.
    const std::string& path = player.player().fileName;
    if (cannotBeAVideo(path)) {
        // As a failed open goes: the earlier video is closed first, and the words
        // are the player's own for a file it cannot play.
        player.close();
        throw EMCIDeviceError("The file \"" + path + "\" is not a media file that can be played.");
    }
    player.open();
}

}  // namespace lumirack
