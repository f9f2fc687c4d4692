// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/bmp/bmp_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/errors.h"
#include "base/fs/seekable_output.h"
#include "base/fs/write_all.h"
#include "base/threads/write_behind.h"
#include "output/bmp/bmp_writer.h"
#include "output/bmp/settled_pages.h"
#include "slitscan/result_image.h"
#include "slitscan/slit_scan.h"

namespace lumirack::scan {

namespace {

// Takes the file's whole size from the file system now, so that a full disk or a
// size limit fails before the run rather than at its end. Where the file system
// cannot reserve, the file grows as it is written. (posix_fallocate() would write
// the whole file once more where it cannot.)
void reserve(int fd, off_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    while (::fallocate(fd, 0, 0, size) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
            return;
        }
        writeFailed();
    }
}

}  // namespace

struct BmpSink::Impl {
    FileReplacement file;
    SeekableOutput output;
    bool columns;
    int64_t width;  // the image's
    int64_t height;
    int64_t strips;
    int32_t stripWidth;
    int64_t perBand;  // strips a band holds
    // The disk is started on the strips before `sent`, once `sendStrips` more are
    // written. Only the writing thread's jobs touch `sent`.
    int64_t sendStrips = 1;
    int64_t sent = 0;
    // Two bands: one fills while the other is written behind.
    ResultImage bands[2];
    bool drawn[2] = {};     // whether the band may hold anything but white
    int filling = 0;        // the band strips go into
    int64_t bandFirst = 0;  // its first strip
    int64_t taken = 0;      // strips handed in so far, or passed over
    // Last: it goes (waiting for the band in flight) before the bands and the file.
    std::unique_ptr<WriteBehind> behind;

    Impl(const std::string& path, const StripCut& cut, int64_t w, int64_t h, int64_t n,
         std::size_t bandBytes, std::size_t sendBytes)
        : file(path),
          output(file),
          columns(cut.axis == SlitAxis::Columns),
          width(w),
          height(h),
          strips(n),
          stripWidth(cut.step()) {
        if (w == 0 || h == 0) {
            perBand = 0;
            return;  // the empty file writeBmp() leaves
        }
        const uint64_t stripBytes = uint64_t(stripWidth) * uint64_t(columns ? h : w) * 4;
        perBand = std::clamp<int64_t>(int64_t(bandBytes / stripBytes), 1, strips);
        sendStrips = std::max<int64_t>(int64_t(sendBytes / stripBytes), 1);
        const int32_t along = int32_t(perBand * stripWidth);
        for (ResultImage& band : bands) {
            band = columns ? ResultImage(along, int32_t(h)) : ResultImage(int32_t(w), along);
        }
        reserve(output.fd(), off_t(bmpFileSize(w, h)));
        auto header = bmpHeader(int32_t(w), int32_t(h));
        iovec iov{header.data(), header.size()};
        writeAllAt(output.fd(), &iov, 1, 0);
        if (perBand < strips) {
            behind = std::make_unique<WriteBehind>();
        }
    }

    off_t rowOffset(int64_t y) const {
        return off_t(kBmpPixelOffset + uint64_t(height - 1 - y) * uint64_t(width) * 4);
    }

    // Strips first .. first + count - 1, held in `band`, to their place. The band is
    // not made white again: the next strips fill their slots, or take() whitens
    // them first.
    void writeBand(const ResultImage& band, int64_t first, int64_t count) const {
        const int64_t along = count * stripWidth;
        const int64_t from = first * stripWidth;
        if (columns) {
            for (int32_t y = 0; y < band.height(); ++y) {
                iovec iov{const_cast<uint32_t*>(band.row(y)), std::size_t(along) * 4};
                writeAllAt(output.fd(), &iov, 1, rowOffset(y) + off_t(from) * 4);
            }
        } else {
            // Bottom-up: the band's last row comes first in the file.
            std::vector<iovec> iov;
            iov.reserve(std::size_t(along));
            for (int64_t j = along - 1; j >= 0; --j) {
                iov.push_back(
                    {const_cast<uint32_t*>(band.row(int32_t(j))), std::size_t(width) * 4});
            }
            writeAllAt(output.fd(), iov.data(), int(iov.size()), rowOffset(from + along - 1));
        }
    }

    // Starts the disk on the pages that strips first .. upTo - 1 (all written by now)
    // finished, so that the final flush has little left to wait for; a page that the
    // next band still writes into waits for it (see settledPages). Only a hint: the
    // flush at the end is what makes the file whole.
    void sendSettled(int64_t first, int64_t upTo) const {
        static const int64_t page = ::sysconf(_SC_PAGESIZE);
        const int64_t from = first * stripWidth;
        const int64_t to = upTo * stripWidth;
        const bool last = upTo == strips;  // then every other band is written
        const auto send = [&](int64_t begin, int64_t end, bool before, bool after) {
            const FileRange r = settledPages(begin, end, before, after, page);
            if (r.end > r.begin) {
                ::sync_file_range(output.fd(), r.begin, r.end - r.begin, SYNC_FILE_RANGE_WRITE);
            }
        };
        if (columns) {
            // A piece of every row. Before it lie the row's earlier columns, or the
            // header before the bottom row; after it the row's later columns.
            for (int64_t y = 0; y < height; ++y) {
                const int64_t row = rowOffset(y);
                const int64_t begin = row + from * 4;
                send(begin, row + to * 4, last || begin / page * page >= row || y == height - 1,
                     last);
            }
        } else {
            // Whole rows, bottom-up: after them lie the bands before; before them the
            // bands to come, or the header.
            send(rowOffset(to - 1), rowOffset(from) + width * 4, last, true);
        }
    }

    // The band filling, of `count` strips, on its way to the file; the other band
    // fills from here on, once it is written.
    void handOver(int64_t count) {
        const int64_t first = bandFirst;
        const ResultImage* band = &bands[filling];
        bandFirst += count;
        if (!behind) {
            writeBand(*band, first, count);
            return;
        }
        behind->post([this, band, first, count] {
            writeBand(*band, first, count);
            if (first + count - sent >= sendStrips && !behind->awaited()) {
                sendSettled(sent, first + count);
                sent = first + count;
            }
        });
        filling = 1 - filling;
    }

    // Strip `index`, the next to be taken, into its slot of the band.
    void takeOne(int64_t index, const PictureView& picture, const StripCut& cut) {
        const int64_t at = (index - bandFirst) * stripWidth;
        // Whether the copy below fills the strip's slot, as StripImageSink's fills its
        // strip of the white image; a slot it would leave partly as an earlier band
        // drew it starts white. A fold fills its slot when its whole strip is there.
        const bool fills = fillsStrip(picture, cut, index, strips);
        ResultImage& band = bands[filling];
        if (!fills && drawn[filling]) {
            if (columns) {
                for (int32_t y = 0; y < band.height(); ++y) {
                    std::fill_n(band.row(y) + at, stripWidth, ResultImage::kWhite);
                }
            } else {
                std::fill_n(band.row(int32_t(at)),
                            std::size_t(stripWidth) * std::size_t(band.width()),
                            ResultImage::kWhite);
            }
        }
        drawStrip(picture, cut, index, strips, band, at);
        drawn[filling] = drawn[filling] || picture.pixels != nullptr;
        taken = index + 1;
        if (taken == bandFirst + perBand) {
            handOver(perBand);
        }
    }

    void finishBands() {
        if (perBand == 0) {
            return;
        }
        if (taken > bandFirst) {
            handOver(taken - bandFirst);
        }
        if (behind) {
            behind->drain();
        }
        // What a stopped run did not take stays as white as the image starts.
        ResultImage& band = bands[filling];
        if (bandFirst < strips && drawn[filling]) {
            std::fill(band.data(), band.data() + band.byteCount() / 4, ResultImage::kWhite);
        }
        while (bandFirst < strips) {
            const int64_t count = std::min(perBand, strips - bandFirst);
            writeBand(band, bandFirst, count);
            bandFirst += count;
        }
        output.complete();
    }
};

BmpSink::BmpSink(std::string path, const StripCut& cut, std::size_t bandBytes,
                 std::size_t sendBytes)
    : path_(std::move(path)), cut_(cut), bandBytes_(bandBytes), sendBytes_(sendBytes) {}

BmpSink::~BmpSink() = default;

void BmpSink::begin(int64_t strips) {
    strips = std::max<int64_t>(strips, 0);
    const auto [width, height] = cut_.extent(strips);
    checkBmpCanHold(width, height);
    impl_ = std::make_unique<Impl>(path_, cut_, width, height, strips, bandBytes_, sendBytes_);
}

void BmpSink::take(int64_t index, const PictureView& picture) {
    Impl& s = *impl_;
    if (s.perBand == 0 || index < s.taken || index >= s.strips) {
        return;
    }
    // A strip passed over stays white, as in the image in memory.
    while (s.taken < index) {
        s.takeOne(s.taken, PictureView{}, cut_);
    }
    s.takeOne(index, picture, cut_);
}

void BmpSink::finish() {
    impl_->finishBands();
    impl_->file.commit();
}

void BmpSink::finish(ReplaceGroup& group) {
    impl_->finishBands();
    group.add(impl_->file);
}

void BmpSink::finish(ReplaceGroup& group, const StripRecord&) {
    finish(group);
}

}  // namespace lumirack::scan
