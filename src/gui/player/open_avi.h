// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Open AVI: the player closes any earlier video and opens the chosen file.

#include <QString>

class TMediaPlayer;

namespace lumirack {

// Throws EMCIDeviceError when the file cannot be opened. A name that leads to
// something other than a regular file or a folder (a FIFO, a device, a socket) is
// refused without being opened, as a file that cannot be played.
void openVideo(TMediaPlayer& player, const QString& fileName);

}  // namespace lumirack
