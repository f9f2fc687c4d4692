// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a media file, opened, then moved about in as a
// capture and the back button do. Must never crash, hang or leak.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "video/display_surface.h"
#include "video/video_device.h"

namespace {

std::string scratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/lumirack-fuzz-" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) {
        return 0;
    }
    lumirack::DisplaySurface panel(64, 48);
    lumirack::VideoDevice device;
    device.setDisplay(&panel);
    try {
        device.open(path);
    } catch (const lumirack::EMCIDeviceError&) {
        return 0;
    }
    const int32_t n = device.length();
    // Steps from the start, a jump to the end and back, and steps from the middle.
    for (int32_t p = 1; p <= std::min(n, 24); ++p) {
        device.seek(p);
    }
    device.seek(n);
    device.seek(n - 1);
    device.seek(0);
    for (int32_t p = n / 2; p <= std::min(n, n / 2 + 8); ++p) {
        device.seek(p);
        device.currentPicture();
        // A strip at full size: around the centre, and at the edges.
        const int32_t w = device.videoWidth();
        device.currentColumns(w / 2 - 5, 10);
        device.currentColumns(p % 2 ? -3 : w - 7, 10);
    }
    device.close();
    return 0;
}
