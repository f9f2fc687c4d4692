// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app_icon.h"

#include <QtGlobal>

// The resources live in a static library: nothing would pull them into the program
// unless they are initialised by name.
static void initLumirackResources() {
    Q_INIT_RESOURCE(lumirack);
}

namespace lumirack {

QIcon mainIcon() {
    static const bool once = (initLumirackResources(), true);
    (void)once;
    return QIcon(QStringLiteral(":/MAINICON"));
}

}  // namespace lumirack
