// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/capture/strip_tip.h"

#include <algorithm>
#include <cmath>

namespace lumirack {

QString stripTip(int32_t frame, double frameRate) {
    const QString label = QStringLiteral("Frame %1").arg(frame);
    // Written as a negation so that a NaN rate, which compares false, takes this path along with
    // zero and negative rates.
    if (!(frameRate > 0)) {
        return label;
    }
    // The rate comes from the file: a tiny one must not overflow the count.
    const double ms = std::min(std::round(double(frame) * 1000.0 / frameRate), 1e15);
    // Clamping before the conversion keeps the value within int64_t. For frame 1234 at 25 frames
    // per second, 1234000 / 25 = 49360 ms: 360 ms, 49 s, 0 min and no hours, giving "0:49.360".
    const auto total = int64_t(ms);
    const int64_t millis = total % 1000;
    const int64_t seconds = total / 1000 % 60;
    const int64_t minutes = total / 60000 % 60;
    const int64_t hours = total / 3600000;
    const QChar zero(u'0');
    const QString tail = QStringLiteral("%1.%2").arg(seconds, 2, 10, zero).arg(millis, 3, 10, zero);
    const QString time =
        hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, zero).arg(tail)
                  : QStringLiteral("%1:%2").arg(minutes).arg(tail);
    return label + QStringLiteral(" \u00B7 ") + time;
}

}  // namespace lumirack
