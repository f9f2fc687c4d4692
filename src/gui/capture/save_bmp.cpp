// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/capture/save_bmp.h"

#include <sys/stat.h>

#include <QFile>
#include <string>

#include "base/errors.h"
#include "base/fs/same_file.h"
#include "gui/player/media_player.h"
#include "output/bmp/bmp_writer.h"

namespace lumirack {

namespace {

// Whether the name leads (links followed) to something there that is not a
// regular file. Opening a FIFO for writing waits for a reader and a device may
// hold an open just as long: the window must never wait on a file.
bool namesSomethingElse(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

void saveResult(const ResultImage* result, const QString& fileName, const TMediaPlayer& player) {
    if (result == nullptr) {
        return;
    }
    // The name in the file system's own encoding; the messages show it as the
    // dialog gave it.
    const std::string path = QFile::encodeName(fileName).toStdString();
    const std::string cannotCreate = "Cannot create file " + fileName.toStdString();
    // Whatever the spelling or the links between (the player's name is the one it
    // opened the video by): saving over the video would destroy it.
    if (player.player().isOpen() && sameFile(path, player.player().fileName)) {
        throw EFCreateError(cannotCreate + ": it is the open video");
    }
    if (namesSomethingElse(path)) {
        throw EFCreateError(cannotCreate);
    }
    saveBmp(*result, path);
}

}  // namespace lumirack
