// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/join_room.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

#include "base/errors.h"
#include "base/fs/save_target.h"
#include "base/system_memory.h"
#include "output/bmp/bmp_writer.h"
#include "output/tiff/tiff_pyramid.h"

namespace lumirack::scan {

namespace {

// Bytes to the byte where they are few, else in MiB.
std::string mebibytes(uint64_t bytes) {
    if (bytes < (1u << 20)) {
        std::string text = std::to_string(bytes);
        text += " bytes";
        return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1 << 20));
    return text;
}

// BMP and PNG are made whole in memory, as a single run's are; TIFF holds a column
// of a piece's tiles (read, and as copied) and the writer's columns of the image
// and its reduced levels, which together are less than two of the image's.
uint64_t memoryFor(ImageFormat format, int64_t width, int64_t height) {
    if (format != ImageFormat::Tiff) {
        return uint64_t(width) * uint64_t(height) * 4;
    }
    const uint64_t column = uint64_t(tilesFor(height)) * kTiffTileSize;
    return column * kTiffTileSize * (2 * 3 + 2 * 4);
}

}  // namespace

void checkJoinRoom(ImageFormat format, int64_t width, int64_t height, const std::string& output) {
    const uint64_t memory = memoryFor(format, width, height);
    if (!memoryAvailableFor(std::size_t(memory))) {
        throw EOutOfResources("Out of system resources: joining the pieces into " +
                              std::to_string(width) + " x " + std::to_string(height) +
                              " pixels needs " + mebibytes(memory) +
                              " of memory, and this machine has not that much free now");
    }
    if (format != ImageFormat::Bmp) {
        return;
    }
    const uint64_t file = bmpFileSize(width, height);
    // A device or FIFO takes what it is given; a file is written beside its target.
    const saving::Target target = saving::resolve(output);
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        return;
    }
    const std::string within = saving::folderOf(target.path);
    const std::string folder = within.empty() ? std::string(".") : within;
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_frsize > 0 &&
        (file + fs.f_frsize - 1) / fs.f_frsize > fs.f_bavail) {
        throw EWriteError("Stream write error: the joined file needs " + mebibytes(file) +
                          ", and the file system of " + folder + " has " +
                          mebibytes(uint64_t(fs.f_bavail) * fs.f_frsize) + " free");
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        file > limit.rlim_cur) {
        throw EWriteError("Stream write error: the joined file needs " + mebibytes(file) +
                          ", more than this process may write to a file (" +
                          mebibytes(limit.rlim_cur) + ")");
    }
}

}  // namespace lumirack::scan
