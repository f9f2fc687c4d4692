// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's icon `MAINICON` (32 × 32, 16 colours), for the window and the task bar.

#include <QIcon>

namespace lumirack {

QIcon mainIcon();

}  // namespace lumirack
