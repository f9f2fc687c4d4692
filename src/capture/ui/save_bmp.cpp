// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ui/save_bmp.h"

#include <QFile>

#include "capture/bmp_writer.h"

namespace lumirack {

void saveResult(const ResultImage* result, const QString& fileName) {
    if (result == nullptr) {
        return;
    }
    // The name in the file system's own encoding.
    saveBmp(*result, QFile::encodeName(fileName).toStdString());
}

}  // namespace lumirack
