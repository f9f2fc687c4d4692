// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/output_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "base/errors.h"
#include "output/bmp/bmp_stream.h"
#include "output/bmp/bmp_writer.h"
#include "output/image_in_memory.h"
#include "output/png/png_writer.h"
#include "output/tiff/tiff_sink.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

namespace {

// Chooses an output's image format from the flags or the name's extension, and builds a run's
// outputs: TIFF sinks that take the strips as they arrive, BMP streamed the same way when nothing
// is drawn over and every target's stat fails or finds a regular file, and otherwise images kept
// in memory and written at the end. checkOutputCanHold refuses a result too large for its format
// before the run starts, and its message points to TIFF. addImage checks the finished image again
// and hands its writer to the replace group.
std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127; ".TIFF"
        // becomes ".tiff".
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

std::string sizeText(int64_t width, int64_t height) {
    return "The result image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels";
}

std::string gigabytes(double bytes) {
    char text[32];
    // Decimal gigabytes with one decimal place: 4.8e9 bytes gives "4.8 GB".
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

// Whether the output is a file put in place when complete (or is still to be
// made), rather than a device or FIFO written where it is.
bool replacedWhenComplete(const std::string& path) {
    struct stat st {};
    // A failing stat, as for a path not yet made, counts as a file put in place; only an existing
    // file that is not regular is written where it is.
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// Appended after the limit in both the BMP and the PNG refusal.
const char kTiffCan[] =
    "; --tiff (or an OUTPUT ending in .tif) writes it as a TIFF file, which can";

}  // namespace

ImageFormat formatFor(const std::string& name, bool png, bool tiff) {
    // The flags win over the name; batchFormat tests `png` first, so both flags give PNG.
    if (png || tiff) {
        return batchFormat(png, tiff);
    }
    const std::string ext = lowerExtension(name);
    // Compared lowercased, so "out.TIF" gives TIFF; no extension or any other gives BMP.
    return ext == ".png"                     ? ImageFormat::Png
           : ext == ".tif" || ext == ".tiff" ? ImageFormat::Tiff
                                             : ImageFormat::Bmp;
}

ImageFormat batchFormat(bool png, bool tiff) {
    return png ? ImageFormat::Png : tiff ? ImageFormat::Tiff : ImageFormat::Bmp;
}

std::string extensionOf(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return ".png";
        case ImageFormat::Tiff:
            return ".tif";
        case ImageFormat::Bmp:
            // Bmp falls through to the return below, as does any value outside the enum.
            break;
    }
    return ".bmp";
}

StreamRefusal cannotStream(ImageFormat format, SlitAxis axis, bool timeScale) {
    // Only TIFF refuses anything: every other format gets None for any axis and scale.
    if (format != ImageFormat::Tiff) {
        return StreamRefusal::None;
    }
    // The axis is tested first, so a row cut with a time scale reports Rows.
    return axis != SlitAxis::Columns ? StreamRefusal::Rows
           : timeScale               ? StreamRefusal::TimeScale
                                     : StreamRefusal::None;
}

std::vector<std::unique_ptr<ImageOutput>> imageOutputs(
    ImageFormat format, const std::vector<ImageTarget>& targets,
    const std::function<void(ResultImage&, const StripRecord&)>& drawOver) {
    std::vector<std::unique_ptr<ImageOutput>> outputs;
    if (format == ImageFormat::Tiff) {
        for (const ImageTarget& t : targets) {
            // The scale here is whether `drawOver` is set; a refusal throws mid-loop, dropping the
            // sinks already made.
            if (cannotStream(format, t.cut.axis, bool(drawOver)) != StreamRefusal::None) {
                throw EConvertError(
                    "A TIFF file is written from vertical slits without a time scale.");
            }
            outputs.push_back(std::make_unique<TiffSink>(t.path, t.cut));
        }
        return outputs;
    }
    for (const ImageTarget& t : targets) {
        // A deep cut is refused before any output is made.
        if (format == ImageFormat::Bmp && t.cut.deepChannels > 0) {
            throw EConvertError("A BMP file holds 8 bits a channel, not 16.");
        }
    }
    // Decided once for the whole batch: a single device or FIFO target sends every BMP target to
    // memory.
    const bool streamed = format == ImageFormat::Bmp && !drawOver &&
                          std::all_of(targets.begin(), targets.end(), [](const ImageTarget& t) {
                              return replacedWhenComplete(t.path);
                          });
    for (const ImageTarget& t : targets) {
        if (streamed) {
            outputs.push_back(std::make_unique<BmpSink>(t.path, t.cut));
        } else {
            // PNG always ends up here, and BMP when it is not streamed.
            outputs.push_back(std::make_unique<ImageInMemory>(t.path, t.cut, format, drawOver));
        }
    }
    return outputs;
}

void checkOutputCanHold(ImageFormat format, int64_t width, int64_t height) {
    switch (format) {
        case ImageFormat::Bmp:
            if (!bmpCanHold(width, height)) {
                // Four bytes a pixel and the header, whatever the size fields can say.
                const double bytes = double(width) * double(height) * 4 + kBmpPixelOffset;
                throw EWriteError(sizeText(width, height) + " (" + gigabytes(bytes) +
                                  ") is too large for a BMP file, which holds at most 4 GiB" +
                                  kTiffCan);
            }
            return;
        case ImageFormat::Png:
            // Either side over the limit is refused, whatever the other.
            if (width > kPngMaxSide || height > kPngMaxSide) {
                throw EWriteError(sizeText(width, height) +
                                  " is too large for a PNG file, which holds at most " +
                                  std::to_string(kPngMaxSide) + " columns and rows" + kTiffCan);
            }
            return;
        case ImageFormat::Tiff:
            // A side of zero skips the TIFF check here.
            if (width > 0 && height > 0) {
                checkTiffCanHold(width, height);
            }
            return;
    }
}

void addImage(ReplaceGroup& group, const ResultImage& image, const std::string& path,
              ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            checkPngCanHold(image);
            // The lambda holds the image by reference and runs when the group writes, hence the
            // image must outlive the commit.
            group.add(path, [&image](int fd) { writePng(fd, image); });
            return;
        case ImageFormat::Bmp:
            checkBmpCanHold(image.width(), image.height());
            group.add(path, [&image](int fd) { writeBmp(fd, image); });
            return;
        case ImageFormat::Tiff:
            addTiff(group, image, path);
            return;
    }
}

}  // namespace lumirack::scan
