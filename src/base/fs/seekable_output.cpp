// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/seekable_output.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/errors.h"
#include "base/fs/write_all.h"

namespace lumirack {

SeekableOutput::SeekableOutput(FileReplacement& file) : file_(file) {
    // Only a direct target can refuse to seek, since a temporary is a regular file; lseek fails on
    // a FIFO or pipe, and then the writer's bytes go to a scratch file instead.
    if (file.direct() && ::lseek(file.fd(), 0, SEEK_CUR) < 0) {
        scratch_.reset(file.openScratch());
    }
}

void SeekableOutput::complete() {
    if (scratch_.get() < 0) {
        return;
    }
    // The writer leaves the offset wherever it last wrote, so reading restarts at byte 0 and every
    // byte reaches the target in file order.
    if (::lseek(scratch_.get(), 0, SEEK_SET) != 0) {
        writeFailed();
    }
    std::vector<char> buf(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(scratch_.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            writeFailed();
        }
        if (n == 0) {
            return;
        }
        if (!writeFully(file_.fd(), buf.data(), std::size_t(n))) {
            writeFailed();
        }
    }
}

}  // namespace lumirack
