// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app_title.h"

namespace lumirack {

namespace {
QString& storedTitle() {
    static QString title;
    return title;
}
}  // namespace

QString titleFromProgramPath(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(slash + 1);
    const qsizetype stop = name.indexOf(u'.');
    if (stop >= 0) {
        name.truncate(stop);
    }
    if (name.isEmpty()) {
        return name;
    }
    // The first character stays as it is; the rest is lowered ("VIEWER.EXE" gives
    // "Viewer", "lumirack" stays "lumirack").
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle() {
    return storedTitle();
}

void setApplicationTitle(const QString& title) {
    storedTitle() = title;
}

}  // namespace lumirack
