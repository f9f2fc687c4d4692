// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_device.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "video/display_surface.h"
#include "video/engine/decoder.h"
#include "video/engine/ffmpeg_log.h"
#include "video/engine/frame_index.h"
#include "video/engine/media_file.h"
#include "video/engine/seeker.h"
#include "video/picture/painter.h"

namespace lumirack {

using namespace engine;

namespace {

// Everything that belongs to one open file; closing drops it whole.
struct OpenFile {
    explicit OpenFile(const std::string& path) : file(path) {
        if (!file.hasVideo()) {
            length = file.soundFrames();
            return;
        }
        *ownIndex = FrameIndex(file.readIndexFacts());
        decoder.emplace(file, index.ranksCounted(), index.packedPictures());
        if (index.empty()) {
            file.failNoFrames();
        }
        length = index.length();
        seeker.emplace(index, *decoder);
        painter = Painter(file.rotation());
        // A damaged start is shown as players show it: from the first picture that
        // decodes, which also stands in for those before it. The seeker learns the
        // ones it cannot have as it goes, so that a run of them costs about what
        // decoding it costs.
        for (int32_t r = 0; !seeker->show(DisplayRank(r)); ++r) {
            if (r + 1 >= index.pictures()) {
                file.failFirstFrame();
            }
        }
        firstShown = seeker->shownRank();
        // The size of the pictures as they decode: a damaged first picture may have
        // told the stream's parameters another.
        const AVFrame* picture = seeker->shown();
        const bool across = file.rotation() % 180 != 0;
        width = across ? picture->height : picture->width;
        height = across ? picture->width : picture->height;
        deepChannels = deepChannelsOf(picture->format);
    }
    // The same file opened again for a reader of its own: its own demuxer and
    // decoder, the index and everything found at opening taken from `like`, so that
    // every frame shows the same picture in both.
    OpenFile(const OpenFile& like, int threads)
        : file(MediaFile::openedAs(like.file)),
          ownIndex(like.ownIndex),
          length(like.length),
          firstShown(like.firstShown),
          width(like.width),
          height(like.height),
          deepChannels(like.deepChannels) {
        decoder.emplace(file, index.ranksCounted(), index.packedPictures(), threads);
        seeker.emplace(index, *decoder);
        painter = Painter(file.rotation());
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const AVFrame* shown() const { return seeker ? seeker->shown() : nullptr; }

    MediaFile file;
    // The index, shared by the readers of one file side by side (it grows with the
    // film, and nobody changes it once it is read).
    std::shared_ptr<FrameIndex> ownIndex = std::make_shared<FrameIndex>();
    const FrameIndex& index = *ownIndex;
    std::optional<Decoder> decoder;
    std::optional<Seeker> seeker;
    Painter painter;
    int32_t length = 0;
    int32_t position = 0;
    // The first picture that decodes: the positions before it show it.
    DisplayRank firstShown;
    // Its size, upright (0 without video).
    int width = 0;
    int height = 0;
    // The samples a pixel of its deep pictures has.
    int deepChannels = 3;

    // The picture a position shows: its own, or before the first that decodes, that one.
    DisplayRank rankAt(int32_t at) const {
        return std::max(index.rankAt(Slot(std::min(at, length - 1))), firstShown);
    }
};

}  // namespace

struct VideoDevice::Impl {
    DisplaySurface* display = nullptr;
    std::unique_ptr<OpenFile> open;
    // The display's columns drawn; a negative count: all of them.
    int32_t onlyFirst = 0;
    int32_t onlyCount = -1;

    void paint(bool face) {
        if (!display) {
            return;
        }
        if (open) {
            open->painter.drawOnly(onlyFirst, onlyCount);
            open->painter.paint(*display, open->shown(), face);
        } else {
            display->paintFace(onlyFirst, onlyCount < 0 ? display->width() : onlyCount);
            display->notifyChanged();
        }
    }
};

VideoDevice::VideoDevice() : impl_(std::make_unique<Impl>()) {}

VideoDevice::~VideoDevice() = default;

void VideoDevice::open(const std::string& path) {
    close();
    quietFfmpegLog();
    try {
        impl_->open = std::make_unique<OpenFile>(path);
    } catch (...) {
        impl_->paint(true);
        throw;
    }
    impl_->paint(true);
}

void VideoDevice::close() {
    if (impl_->open) {
        impl_->open.reset();
        impl_->paint(true);
    }
}

std::unique_ptr<VideoDevice> VideoDevice::openTwin(int decoderThreads) const {
    const OpenFile* f = impl_->open.get();
    if (!f || !f->seeker) {
        return nullptr;
    }
    auto twin = std::make_unique<VideoDevice>();
    twin->impl_->open = std::make_unique<OpenFile>(*f, decoderThreads);
    return twin;
}

void VideoDevice::letGoOfPictures() {
    OpenFile* f = impl_->open.get();
    if (!f || !f->decoder) {
        return;
    }
    // The seeker refers to the decoder: it goes first, and comes back fresh, so that
    // its first seek puts the demuxer where it wants it.
    f->seeker.reset();
    f->decoder.reset();
    f->decoder.emplace(f->file, f->index.ranksCounted(), f->index.packedPictures());
    f->seeker.emplace(f->index, *f->decoder);
    f->painter = Painter(f->file.rotation());
}

bool VideoDevice::decodesInFrameThreads() const {
    const OpenFile* f = impl_->open.get();
    return f && f->decoder && f->decoder->frameThreaded();
}

bool VideoDevice::seeksProven() const {
    const OpenFile* f = impl_->open.get();
    return f && f->file.hasVideo() && f->file.seeksProven();
}

bool VideoDevice::isOpen() const {
    return impl_->open != nullptr;
}
bool VideoDevice::hasVideo() const {
    return impl_->open && impl_->open->file.hasVideo();
}
int32_t VideoDevice::length() const {
    return impl_->open ? impl_->open->length : 0;
}
int32_t VideoDevice::position() const {
    return impl_->open ? impl_->open->position : 0;
}
double VideoDevice::frameRate() const {
    if (!impl_->open) {
        return 25.0;
    }
    const OpenFile& f = *impl_->open;
    if (f.index.empty()) {
        return av_q2d(f.file.frameRate());
    }
    const Fraction rate = f.index.rate();
    return double(rate.num) / rate.den;
}
double VideoDevice::pictureRate() const {
    return impl_->open ? av_q2d(impl_->open->file.frameRate()) : 25.0;
}
bool VideoDevice::picturesShareSlots() const {
    return impl_->open && impl_->open->index.picturesShareSlots();
}
int32_t VideoDevice::gapsClosed() const {
    return impl_->open ? impl_->open->index.gapsClosed() : 0;
}
int32_t VideoDevice::timesBackward() const {
    return impl_->open ? impl_->open->index.timesBackward() : 0;
}
int VideoDevice::videoWidth() const {
    return impl_->open ? impl_->open->width : 0;
}
int VideoDevice::videoHeight() const {
    return impl_->open ? impl_->open->height : 0;
}

void VideoDevice::setDisplay(DisplaySurface* surface) {
    impl_->display = surface;
    impl_->paint(true);
}

DisplaySurface* VideoDevice::display() const {
    return impl_->display;
}

void VideoDevice::drawOnlyColumns(int32_t first, int32_t count) {
    impl_->onlyFirst = first;
    impl_->onlyCount = count;
}

void VideoDevice::redraw() {
    impl_->paint(true);
}

int VideoDevice::seek(int32_t position) {
    OpenFile* f = impl_->open.get();
    if (!f) {
        return kDeviceNotOpen;
    }
    f->position = std::clamp(position, 0, f->length);
    if (!f->seeker || f->length == 0) {
        return kDeviceOk;
    }
    const DisplayRank rank = f->rankAt(f->position);
    if (rank == f->seeker->shownRank()) {
        return kDeviceOk;
    }
    const DisplayRank before = f->seeker->shownRank();
    const bool ok = f->seeker->show(rank);
    // A picture that could not be had leaves the last one on show: the panel holds it.
    if (f->seeker->shownRank() != before) {
        impl_->paint(false);
    }
    return ok ? kDeviceOk : kDeviceDecodeFailed;
}

void VideoDevice::setPassing(Passing passing) {
    OpenFile* f = impl_->open.get();
    if (!f || !f->seeker) {
        return;
    }
    f->seeker->setPassing(passing == Passing::SkipUnseen       ? Seeker::Passing::SkipUnseen
                          : passing == Passing::KeyframesAlone ? Seeker::Passing::KeyframeAlone
                          : passing == Passing::Stepping       ? Seeker::Passing::Stepping
                                                               : Seeker::Passing::Everything);
}

std::vector<int32_t> VideoDevice::keyframePositions() const {
    std::vector<int32_t> positions;
    const OpenFile* f = impl_->open.get();
    if (!f || !f->seeker || f->length == 0) {
        return positions;
    }
    for (const DecodeIndex key : f->index.keys()) {
        const DisplayRank rank = f->index.rankOf(key);
        if (!rank.valid() || rank.value >= f->index.pictures() || rank < f->firstShown) {
            continue;
        }
        // A keyframe that shares its slot with a later picture is never on show.
        const int32_t at = f->index.slotOf(rank).value;
        if (at >= 0 && at < f->length && f->rankAt(at) == rank) {
            positions.push_back(at);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

int64_t VideoDevice::picturesDecoded() const {
    const OpenFile* f = impl_->open.get();
    return f && f->decoder ? f->decoder->picturesMade() : 0;
}

VideoDevice::Picture VideoDevice::currentPicture() {
    OpenFile* f = impl_->open.get();
    if (!f) {
        return {};
    }
    return f->painter.picture(f->shown());
}

VideoDevice::Picture VideoDevice::currentColumns(int32_t first, int32_t count) {
    OpenFile* f = impl_->open.get();
    if (!f) {
        return {};
    }
    const DisplayRank rank = f->seeker ? f->seeker->shownRank() : DisplayRank();
    return f->painter.columns(f->shown(), rank, first, count);
}

VideoDevice::Picture VideoDevice::currentDeepColumns(int32_t first, int32_t count) {
    OpenFile* f = impl_->open.get();
    if (!f) {
        return {};
    }
    const DisplayRank rank = f->seeker ? f->seeker->shownRank() : DisplayRank();
    return f->painter.deepColumns(f->shown(), rank, first, count, f->deepChannels);
}

VideoDevice::Picture VideoDevice::currentTiles(int32_t first, int32_t count,
                                               const std::vector<PictureTile>& tiles, bool deep) {
    OpenFile* f = impl_->open.get();
    if (!f) {
        return {};
    }
    const DisplayRank rank = f->seeker ? f->seeker->shownRank() : DisplayRank();
    return f->painter.tiles(f->shown(), rank, first, count, tiles, deep, f->deepChannels);
}

int VideoDevice::deepChannels() const {
    const OpenFile* f = impl_->open.get();
    return f ? f->deepChannels : 3;
}

bool VideoDevice::showsOwnPicture() const {
    const OpenFile* f = impl_->open.get();
    if (!f || !f->seeker || f->length == 0) {
        return f != nullptr;
    }
    return f->seeker->shownRank() == f->index.rankAt(Slot(std::min(f->position, f->length - 1)));
}

VideoDevice::PictureTime VideoDevice::shownTime() const {
    const OpenFile* f = impl_->open.get();
    if (!f || !f->seeker || !f->shown()) {
        return {};
    }
    const AVRational base = f->file.stream()->time_base;
    PictureTime time{0, base.num, base.den};
    const FrameIndex& index = f->index;
    const Fraction rate = index.rate();
    const AVRational slotTime{rate.den, rate.num};
    // The decoder hands back the packet each picture came from.
    const DecodeIndex packet = Decoder::tagOf(f->shown());
    const bool tagged = packet.valid() && packet.value < index.pictures();
    // Times that ran backward against the order the pictures come in are replaced
    // by those the timeline laid along it, so that they run forward.
    if (const int64_t laid = tagged ? index.laidTime(packet) : kNoTime; laid != kNoTime) {
        time.ticks = laid;
        return time;
    }
    if (tagged && index.packet(packet).pts != kNoTime) {
        time.ticks = index.packet(packet).pts;
        return time;
    }
    // A picture without a time of its own (an MPEG program stream times only the
    // pictures that start one of its packets) is as far from the nearest one shown
    // with a time as the timeline lays them apart. Its decode time would not do:
    // a picture that others refer to is decoded before those shown ahead of it.
    const DisplayRank rank = f->seeker->shownRank();
    if (!index.ranksCounted() && rank.valid() && rank.value < index.pictures()) {
        constexpr int32_t kNearby = 128;
        const int32_t pictures = index.pictures();
        for (int32_t d = 1; d <= kNearby; ++d) {
            for (const int32_t r : {rank.value - d, rank.value + d}) {
                if (r < 0 || r >= pictures) {
                    continue;
                }
                const DecodeIndex at = index.packetOf(DisplayRank(r));
                if (!at.valid() || index.packet(at).pts == kNoTime) {
                    continue;
                }
                const IndexedPacket& near = index.packet(at);
                const int64_t apart = index.slotOf(rank).value - index.slotOf(DisplayRank(r)).value;
                time.ticks = near.pts + av_rescale_q(apart, slotTime, base);
                return time;
            }
        }
    }
    if (tagged && index.packet(packet).dts != kNoTime) {
        time.ticks = index.packet(packet).dts;
        return time;
    }
    time.ticks = av_rescale_q(index.slotOf(rank).value, slotTime, base);
    return time;
}

int32_t VideoDevice::indexedPicture(int32_t frame) const {
    const OpenFile* f = impl_->open.get();
    if (!f || !f->seeker || frame < 0 || frame >= f->length) {
        return -1;
    }
    return f->index.rankAt(Slot(frame)).value;
}

int32_t VideoDevice::shownPicture() const {
    const OpenFile* f = impl_->open.get();
    // Invalid (-1) until a picture is on show.
    return f && f->seeker ? f->seeker->shownRank().value : -1;
}

}  // namespace lumirack
