// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DivX-style packed B-frames, as many AVI files from the Video for Windows days
// hold them: FFmpeg's encoder cannot write them, so the tests pack a normal file.

#include <string>

namespace fixtures {

// Rewrites an MPEG-4 Part 2 AVI made with one B-frame between references (and 25
// frames a second) so that each reference chunk also carries the B-frame after it
// and an N-VOP placeholder chunk keeps that B-frame's time slot, and the encoder's
// signature says "packed". Cached by the unpacked file; returns the new file's
// path. Throws std::runtime_error when the file carries no encoder signature.
std::string packBFrames(const std::string& unpackedPath, const std::string& name);

}  // namespace fixtures
