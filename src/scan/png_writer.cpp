// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/png_writer.h"

#include <QIODevice>
#include <QImage>
#include <QImageWriter>

#include "common/errors.h"
#include "common/replace_file.h"

namespace lumirack::scan {

namespace {

// The encoder's output straight to a descriptor. A failed write is remembered and
// the rest of the output dropped, while the encoder is told that all went well: it
// gives up on a failed write by a jump that skips its own clean-up.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : fd_(fd) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool failed() const { return failed_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        failed_ = failed_ || !writeFully(fd_, data, std::size_t(size));
        return size;
    }

private:
    int fd_;
    bool failed_ = false;
};

}  // namespace

void checkPngCanHold(const ResultImage& image) {
    if (image.empty()) {
        throw EWriteError("An empty result cannot be saved as PNG");
    }
}

void writePng(int fd, const ResultImage& image) {
    checkPngCanHold(image);
    const QImage view(reinterpret_cast<const uchar*>(image.data()), image.width(), image.height(),
                      qsizetype(image.width()) * 4, QImage::Format_RGB32);
    DescriptorDevice device(fd);
    QImageWriter writer(&device, "png");
    if (!writer.write(view) || device.failed()) {
        throw EWriteError("Stream write error");
    }
}

void savePng(const ResultImage& image, const std::string& path) {
    checkPngCanHold(image);
    replaceFile(path, [&image](int fd) { writePng(fd, image); });
}

}  // namespace lumirack::scan
