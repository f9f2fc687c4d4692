// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a join needs of the machine, asked for before the first piece's pixels are
// read, as a run asks before its first step: the memory the joined image is made
// in, and the disk its file takes where its size is known beforehand.

#include <cstdint>
#include <string>

#include "output/output_format.h"

namespace lumirack::scan {

// Throws EOutOfResources "Out of system resources", with the figure, when the
// memory that joining into a `width` x `height` image of `format` takes is not
// free now; EWriteError "Stream write error", with the figures, when a BMP of
// that size (whose size is known to the byte) cannot be had on the output's file
// system or under the process's file size limit.
void checkJoinRoom(ImageFormat format, int64_t width, int64_t height, const std::string& output);

}  // namespace lumirack::scan
