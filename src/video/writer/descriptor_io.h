// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's muxers writing to a descriptor of ours (the temporary of a file being
// replaced, or a pipe), rather than to a path they would open themselves.

#include "video/engine/ffmpeg_raii.h"

namespace lumirack::engine {

// An I/O context that writes every byte to `fd`, going back in it where the
// descriptor can seek (a muxer puts its index in place at the end). Throws
// EOutOfResources when it cannot be made.
av::IoPtr descriptorOutput(int fd);

// Whether every write through it reached the descriptor: checked once at the end.
bool wroteAll(AVIOContext* io);

}  // namespace lumirack::engine
