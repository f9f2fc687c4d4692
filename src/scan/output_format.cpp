// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/output_format.h"

#include <cctype>
#include <filesystem>

#include "capture/bmp_writer.h"
#include "scan/png_writer.h"

namespace lumirack::scan {

namespace {

// The extension keeps its dot, and a name without one gives an empty string; each char goes
// through unsigned char so that bytes above 127 are no negative argument to std::tolower.
std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

}  // namespace

// --png wins over the name; any other name, such as clip.bmp, clip.PnG.old or one without an
// extension, gets BMP.
ImageFormat formatFor(const std::string& name, bool png) {
    return png || lowerExtension(name) == ".png" ? ImageFormat::Png : ImageFormat::Bmp;
}

ImageFormat batchFormat(bool png) {
    return png ? ImageFormat::Png : ImageFormat::Bmp;
}

std::string extensionOf(ImageFormat format) {
    return format == ImageFormat::Png ? ".png" : ".bmp";
}

void addImage(ReplaceGroup& group, const ResultImage& image, const std::string& path,
              ImageFormat format) {
    // Each case runs its check before group.add, so an image the format cannot hold throws with
    // this file never added to the group.
    switch (format) {
        case ImageFormat::Png:
            checkPngCanHold(image);
            group.add(path, [&image](int fd) { writePng(fd, image); });
            return;
        case ImageFormat::Bmp:
            checkBmpCanHold(image.width(), image.height());
            group.add(path, [&image](int fd) { writeBmp(fd, image); });
            return;
    }
}

}  // namespace lumirack::scan
