// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing every byte asked for, whatever the descriptor delivers at a time.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace lumirack {

// Writes every byte the vector names, going on after a partial write: only a write
// that can deliver nothing more is a failure (EWriteError "Stream write error").
// The vector is used up on the way.
void writeAll(int fd, iovec* iov, int count);

// The same at `offset` on, whatever the descriptor's own place.
void writeAllAt(int fd, iovec* iov, int count, off_t offset);

// Writes `size` bytes as writeAll() above does; false when they cannot all be
// written (for callers that must not throw, such as callbacks from C code).
bool writeFully(int fd, const void* data, std::size_t size);

}  // namespace lumirack
