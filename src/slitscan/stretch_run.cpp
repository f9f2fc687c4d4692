// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/stretch_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "slitscan/deep_strip.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_copy.h"
#include "video/player.h"
#include "video/video_device.h"

namespace lumirack {

std::vector<int64_t> stretchStarts(const FrameSequence& frames, const std::vector<int32_t>& keys,
                                   int64_t least) {
    std::vector<int64_t> starts{0};
    const int64_t n = frames.size();
    int64_t i = 0;
    for (const int32_t key : keys) {
        // The first strip at or after this keyframe; the frames only go forward.
        while (i < n && frames.at(i) < key) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        if (i - starts.back() >= std::max<int64_t>(least, 1)) {
            starts.push_back(i);
        }
    }
    // A last stretch much shorter than the rest joins the one before.
    if (starts.size() > 1 && n - starts.back() < least / 2) {
        starts.pop_back();
    }
    return starts;
}

namespace {

// Steps a reader takes before its stretch: see Readers::read().
constexpr int64_t kWarmUpSteps = 3;

// What a reader found for one strip: each entry's picture, copied, and what the
// device had on show.
struct TakenStrip {
    struct Copy {
        std::vector<uint32_t> pixels;
        std::vector<uint16_t> samples;  // a deep picture's
        ResultImage folded;             // a strip folded by the reader: one column
        PictureView view;               // of one of those
    };
    std::vector<Copy> copies;
    int32_t frame = 0;
    int32_t picture = -1;
    bool own = true;
};

struct TakenStretch {
    std::vector<TakenStrip> strips;
};

// Rows `stride` apart, `w` of each from column `skip`, into `out` packed.
template <typename T>
void copyColumns(const T* in, std::size_t stride, std::size_t skip, std::size_t w, int rows,
                 std::vector<T>& out) {
    out.resize(w * std::size_t(rows));
    for (int y = 0; y < rows; ++y) {
        const T* row = in + std::size_t(y) * stride + skip;
        std::copy(row, row + w, out.begin() + std::ptrdiff_t(std::size_t(y) * w));
    }
}

// Only the columns the entry keeps (a view may hold more: the converter's blocks),
// into the copy's own pixels or samples, kept from the strip it held before.
void copyInto(TakenStrip::Copy& c, const PictureView& v, const ReaderPicture& p) {
    c.view = PictureView{};
    int64_t from = v.left;
    int64_t to = int64_t(v.left) + v.width;
    if (p.count >= 0) {
        from = std::max<int64_t>(from, p.first);
        to = std::min<int64_t>(to, int64_t(p.first) + p.count);
    }
    if ((!v.pixels && !v.samples) || from >= to || v.height <= 0) {
        return;
    }
    const std::size_t w = std::size_t(to - from);
    const std::size_t skip = std::size_t(from - v.left);
    if (v.samples) {
        const std::size_t channels = std::size_t(std::max(v.channels, 1));
        copyColumns(v.samples, std::size_t(v.width) * channels, skip * channels, w * channels,
                    v.height, c.samples);
        c.view = PictureView{int(w), v.height, nullptr, int(from), c.samples.data(), v.channels};
        return;
    }
    copyColumns(v.pixels, std::size_t(v.width), skip, w, v.height, c.pixels);
    c.view = PictureView{int(w), v.height, c.pixels.data(), int(from)};
}

// The strip of a cut that folds, folded into the copy's one column: what the sink
// would make of the whole strip, for it to copy.
void foldInto(TakenStrip::Copy& c, const PictureView& v, const StripCut& cut) {
    c.view = PictureView{};
    const int64_t from = std::max<int64_t>(v.left, cut.position);
    const int64_t to =
        std::min<int64_t>(int64_t(v.left) + v.width, int64_t(cut.position) + cut.width);
    const int32_t rows = std::min(cut.across, v.height);
    if ((!v.pixels && !v.samples) || from >= to || rows <= 0) {
        return;
    }
    if (c.folded.height() != cut.across || c.folded.deepChannels() != cut.deepChannels) {
        c.folded = ResultImage(1, cut.across, cut.deepChannels);
    }
    if (cut.deepChannels > 0) {
        if (!v.samples || v.channels != cut.deepChannels) {
            return;
        }
        drawDeepSlit(v, cut, c.folded, 0);
        c.view = PictureView{1, rows, nullptr, cut.position, c.folded.samples(0), v.channels, true};
        return;
    }
    if (!v.pixels) {
        return;
    }
    foldStrip(v, cut, c.folded, 0);
    c.view = PictureView{1, rows, c.folded.data(), cut.position, nullptr, 0, true};
}

// The readers and what they hand over. Each reader owns its device, on its own
// thread; a stretch goes from the reader that read it to the caller whole, through
// the slots under the lock, and is never touched by both.
class Readers {
public:
    // At most `ahead` stretches are read before the caller takes them. With
    // `warmOnlyForStandIns`, a reader takes the steps before a stretch only when its
    // first picture cannot be decoded (see readStretch()).
    Readers(const FrameSequence& frames, std::vector<int64_t> starts, std::size_t ahead,
            bool warmOnlyForStandIns)
        : frames_(frames), ahead_(ahead), warmOnlyForStandIns_(warmOnlyForStandIns) {
        starts_ = std::move(starts);
        starts_.push_back(frames.size());
        done_.resize(starts_.size() - 1);
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    std::size_t stretches() const { return done_.size(); }
    int64_t start(std::size_t s) const { return starts_[s]; }

    // Starts a reader over `device`, reading `pictures` after every step.
    void add(std::unique_ptr<VideoDevice> device, std::vector<ReaderPicture> pictures) {
        threads_.emplace_back(
            [this, d = std::move(device), p = std::move(pictures)]() mutable { read(*d, p); });
    }

    // A stretch taken and done with, for a reader to fill again: its pixels stay
    // allocated, rather than each stretch's going back to the allocator from one
    // thread as another allocates the next.
    void giveBack(std::unique_ptr<TakenStretch> stretch) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(stretch));
    }

    // Stretch s, once read; rethrows what stopped a reader.
    std::unique_ptr<TakenStretch> take(std::size_t s) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[s] || failure_; });
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        consumed_ = s + 1;
        std::unique_ptr<TakenStretch> taken = std::move(done_[s]);
        lock.unlock();
        changed_.notify_all();
        return taken;
    }

private:
    void read(VideoDevice& device, const std::vector<ReaderPicture>& pictures) {
        try {
            for (std::optional<std::size_t> s = claim(); s; s = claim()) {
                std::unique_ptr<TakenStretch> taken = spare();
                if (!readStretch(device, pictures, *s, *taken)) {
                    return;
                }
                {
                    std::lock_guard lock(mutex_);
                    done_[*s] = std::move(taken);
                }
                changed_.notify_all();
            }
        } catch (...) {
            // Handed to the caller's thread, which raises it where one reader would.
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    // The next stretch nobody reads yet, once the caller has taken enough of those
    // before it; none when the run stops or every stretch is claimed.
    std::optional<std::size_t> claim() {
        std::unique_lock lock(mutex_);
        // At most `ahead_` stretches wait for the caller: what they hold stays small
        // whatever the length of the film.
        changed_.wait(lock, [&] {
            return stopping_ || failure_ || next_ >= done_.size() || next_ < consumed_ + ahead_;
        });
        if (stopping_ || failure_ || next_ >= done_.size()) {
            return std::nullopt;
        }
        return next_++;
    }

    // Stretch s into `taken`; false when the run stopped on the way.
    bool readStretch(VideoDevice& device, const std::vector<ReaderPicture>& pictures, std::size_t s,
                     TakenStretch& taken) {
        taken.strips.resize(std::size_t(starts_[s + 1] - starts_[s]));
        // The few steps before the stretch first, unrecorded, as one reader takes
        // them. A picture that cannot be decoded shows the last one on show, and one
        // decoded only in part keeps what its buffer held: both come from the
        // pictures before it, and after the same steps the decoder hands out its
        // buffers in the same order again.
        // Those steps decode the keyframe group before the stretch as well, which
        // for a codec of long groups costs as much as the stretch itself. A decoder
        // with frame threads hands out its buffers in no fixed order anyway, so for
        // it they are taken only where the first picture is a stand-in, the one case
        // they change for it.
        const auto warmUp = [&] {
            for (int64_t i = std::max<int64_t>(0, starts_[s] - kWarmUpSteps); i < starts_[s]; ++i) {
                device.seek(frames_.at(i));
            }
        };
        if (!warmOnlyForStandIns_) {
            warmUp();
        }
        TakenStrip* strip = taken.strips.data();
        for (int64_t i = starts_[s]; i < starts_[s + 1]; ++i, ++strip) {
            // Errors of the device are not raised: the strip is what the picture
            // shows, as with one reader.
            device.seek(frames_.at(i));
            if (warmOnlyForStandIns_ && i == starts_[s] && i > 0 && !device.showsOwnPicture()) {
                // With one reader, what stands in for it comes from before the
                // stretch: back to the steps before it, and this one again.
                warmUp();
                device.seek(frames_.at(i));
            }
            strip->copies.resize(pictures.size());
            for (std::size_t e = 0; e < pictures.size(); ++e) {
                // Each picture read just before it is copied: reading one may end the
                // view of the one before.
                if (pictures[e].read && pictures[e].fold) {
                    foldInto(strip->copies[e], pictures[e].read(), *pictures[e].fold);
                } else if (pictures[e].read) {
                    copyInto(strip->copies[e], pictures[e].read(), pictures[e]);
                } else {
                    strip->copies[e].view = PictureView{};
                }
            }
            const int32_t length = device.length();
            strip->frame = std::clamp(device.position(), 0, std::max(length - 1, 0));
            strip->picture = device.shownPicture();
            strip->own = device.showsOwnPicture();
            if (stopping_.load(std::memory_order_relaxed)) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<TakenStretch> spare() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return std::make_unique<TakenStretch>();
        }
        std::unique_ptr<TakenStretch> s = std::move(spare_.back());
        spare_.pop_back();
        return s;
    }

    const FrameSequence& frames_;
    std::vector<int64_t> starts_;  // and the end
    std::vector<std::thread> threads_;
    const std::size_t ahead_;
    const bool warmOnlyForStandIns_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TakenStretch>> done_;
    std::vector<std::unique_ptr<TakenStretch>> spare_;
    std::size_t next_ = 0;      // the next stretch a reader claims
    std::size_t consumed_ = 0;  // stretches the caller has taken
    // Also read without the lock, after every strip.
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;
};

StripRecord takeInStretches(VideoDevice& device, StripPlan plan, const CaptureOptions& o,
                            FanOutSink& sinks, const StretchReading& reading,
                            std::vector<int64_t> starts) {
    StripRecord record = std::move(plan.record);
    const int64_t n = plan.frames.size();
    record.strips.reserve(std::size_t(n));
    const int jobs = std::min<int>(reading.jobs, int(starts.size()));
    Readers readers(plan.frames, std::move(starts), std::size_t(jobs),
                    device.decodesInFrameThreads());
    // Each reader's file and decoder opened here, before any of them starts: one
    // that cannot be had fails the run before a strip is taken.
    std::vector<std::unique_ptr<VideoDevice>> twins;
    // Readers of as many stretches as there are, at most: the cores are shared out
    // among those that read.
    const int threads = reading.cores > 0 ? std::max(1, reading.cores / jobs) : 0;
    for (int j = 0; j < jobs; ++j) {
        twins.push_back(device.openTwin(threads));
        twins.back()->setPassing(plan.passing);
    }
    // The caller's device only waits now: what its decoder holds is let go of, so
    // that the readers' decoders take its room.
    device.letGoOfPictures();
    for (auto& twin : twins) {
        auto pictures = reading.pictures(*twin);
        readers.add(std::move(twin), std::move(pictures));
    }
    StripRepeats repeats(plan.pictureBefore);
    std::vector<PictureView> views;
    for (std::size_t s = 0; s < readers.stretches(); ++s) {
        std::unique_ptr<TakenStretch> stretch = readers.take(s);
        int64_t i = readers.start(s);
        for (const TakenStrip& strip : stretch->strips) {
            views.clear();
            for (const auto& copy : strip.copies) {
                views.push_back(copy.view);
            }
            sinks.takeEach(i, views);
            record.strips.push_back(repeats.next(strip.frame, strip.picture, strip.own));
            ++i;
            if (o.progress) {
                o.progress(int32_t(i), int32_t(n));
            }
            if (o.stopRequested && o.stopRequested()) {
                return record;
            }
        }
        readers.giveBack(std::move(stretch));
    }
    return record;
}

}  // namespace

StripRecord runStripsInStretches(Player& player, const CaptureOptions& o, FanOutSink& sinks,
                                 const StretchReading& reading) {
    StripPlan plan = planStrips(player, o, sinks);
    VideoDevice& device = player.device();
    const int64_t n = plan.frames.size();
    // Readers side by side start their stretches with seeks: only where those are
    // proven to land on what one reader stepping through shows.
    if (reading.jobs > 1 && reading.pictures && device.seeksProven() && n > 1) {
        // The readers hold at most one stretch each beside the one being taken, so a
        // stretch may take half of what each reader may hold. Within that, several
        // stretches a reader, so that one that decodes slower holds the others back
        // only a little.
        const int64_t strip = std::max<int64_t>(reading.stripBytes, 1);
        const int64_t most = std::max<int64_t>(1, reading.bytesPerReader / 2 / strip);
        // A stretch runs on from its least length to the next keyframe: half the most
        // leaves room for keyframes that far apart. Where the steps before a stretch
        // are not taken (frame threads), a stretch costs nothing more than its
        // seek, and short ones keep less waiting: what the readers hold then stays
        // the same from a film of a few minutes on, rather than growing to the most.
        const int64_t roomy = device.decodesInFrameThreads() ? most / 8 : most / 2;
        const int64_t least =
            std::clamp<int64_t>(n / (int64_t(reading.jobs) * 4), 1, std::max<int64_t>(1, roomy));
        std::vector<int64_t> starts = stretchStarts(plan.frames, device.keyframePositions(), least);
        int64_t longest = 0;
        for (std::size_t s = 0; s < starts.size(); ++s) {
            longest = std::max(longest, (s + 1 < starts.size() ? starts[s + 1] : n) - starts[s]);
        }
        if (starts.size() > 1 && longest <= most) {
            return takeInStretches(device, std::move(plan), o, sinks, reading, std::move(starts));
        }
    }
    return takeStrips(device, std::move(plan), o, sinks);
}

}  // namespace lumirack
