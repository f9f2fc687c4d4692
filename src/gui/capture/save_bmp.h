// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Save BMP: the result of the last capture to the file the user named.

#include <QString>

class TMediaPlayer;

namespace lumirack {

class ResultImage;

// Before any capture (`result` null) there is nothing to save, and nothing is said
// about it. The result is never written over the video open in `player`.
//
// Throws EFCreateError "Cannot create file <path>: it is the open video" when the
// chosen name leads to that video, and "Cannot create file <path>" when it names
// something that is there and is not a regular file (a FIFO, a device, a socket,
// a folder), which is not opened; otherwise what saveBmp() throws. Failures are
// the caller's to show.
void saveResult(const ResultImage* result, const QString& fileName, const TMediaPlayer& player);

}  // namespace lumirack
