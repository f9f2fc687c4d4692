// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/writer/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "base/errors.h"
#include "base/fs/write_all.h"

namespace lumirack::engine {

namespace {

constexpr int kBufferBytes = 1 << 20;

int writePacket(void* opaque, uint8_t* data, int size) {
    const int fd = int(reinterpret_cast<intptr_t>(opaque));
    // A C callback must not throw: a short write is FFmpeg's error, which it keeps.
    return writeFully(fd, data, std::size_t(size)) ? size : AVERROR(EIO);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = int(reinterpret_cast<intptr_t>(opaque));
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : AVERROR(ENOSYS);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

av::IoPtr descriptorOutput(int fd) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) {
        throw EOutOfResources("Out of memory while starting the video.");
    }
    // A pipe or a FIFO cannot go back: the muxer is told so and writes straight on.
    const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    AVIOContext* io =
        avio_alloc_context(buffer, kBufferBytes, 1, reinterpret_cast<void*>(intptr_t(fd)), nullptr,
                           writePacket, seekable ? seekTo : nullptr);
    if (!io) {
        av_free(buffer);
        throw EOutOfResources("Out of memory while starting the video.");
    }
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    return av::IoPtr(io);
}

bool wroteAll(AVIOContext* io) {
    avio_flush(io);
    return io->error == 0;
}

}  // namespace lumirack::engine
