// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the result says about a strip under the pointer.

#include <QString>
#include <cstdint>

namespace lumirack {

// "Frame 1234 · 0:49.360": the frame, then its time at the nominal rate as
// minutes:seconds.milliseconds, with the hours in front once there are any
// ("1:02:03.040"). Without a rate there is no time to tell, only the frame.
QString stripTip(int32_t frame, double frameRate);

}  // namespace lumirack
