// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/write_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.h"

namespace lumirack {

namespace {

constexpr int kMaxVectorsPerCall = 1024;  // within every IOV_MAX

// Every byte the vector names, from `*at` on (and `*at` moved past them), or at the
// descriptor's own place when `at` is null.
void writeVector(int fd, iovec* iov, int count, off_t* at) {
    while (count > 0) {
        const int now = std::min(count, kMaxVectorsPerCall);
        const ssize_t n = at ? ::pwritev(fd, iov, now, *at) : ::writev(fd, iov, now);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            writeFailed();
        }
        if (at) {
            *at += n;
        }
        std::size_t done = std::size_t(n);
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (done > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
}

}  // namespace

void writeAll(int fd, iovec* iov, int count) {
    writeVector(fd, iov, count, nullptr);
}

void writeAllAt(int fd, iovec* iov, int count, off_t offset) {
    writeVector(fd, iov, count, &offset);
}

bool writeFully(int fd, const void* data, std::size_t size) {
    iovec iov{const_cast<void*>(data), size};  // writev() only reads through the pointer
    try {
        writeAll(fd, &iov, 1);
    } catch (const EWriteError&) {
        return false;
    }
    return true;
}

}  // namespace lumirack
