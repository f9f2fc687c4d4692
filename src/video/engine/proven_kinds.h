// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of file whose pictures, reached by a seek (a run of strips far apart,
// a stretch read by a reader side by side), are known to be those one reader
// stepping through shows: the containers and codecs that the readers' table of
// the tests and the real-file check (bench/real_files.sh) hold. A file of any
// other kind is read by stepping through, seeking only where a picture cannot be
// had: slower, never wrong.

#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace lumirack::engine {

// `format` is the demuxer's name (FFmpeg's, such as "mov,mp4,m4a,3gp,3g2,mj2").
bool seeksProven(const std::string& format, AVCodecID codec);

}  // namespace lumirack::engine
