// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's log level is global to the process: set once, before the first file.

namespace lumirack::engine {

// Damaged files make FFmpeg talk a lot; the user hears of failures from us.
// Safe to call any number of times from any thread.
void quietFfmpegLog();

}  // namespace lumirack::engine
