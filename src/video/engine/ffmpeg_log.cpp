// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/ffmpeg_log.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace lumirack::engine {

void quietFfmpegLog() {
    // Only the first call sets the level; after that FFmpeg logs fatal errors only.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace lumirack::engine
