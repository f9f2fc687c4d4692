// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/seeker.h"

#include <algorithm>

namespace lumirack::engine {

Seeker::Seeker(const FrameIndex& index, Decoder& decoder)
    : index_(index), decoder_(decoder), missing_(std::size_t(index.pictures())) {
    if (!shown_ || !scratch_ || !ahead_) {
        failDevice("Out of memory while opening the video.");
    }
}

void Seeker::forget(DisplayRank from, DisplayRank until) {
    const int32_t end = std::min<int32_t>(until.value, int32_t(missing_.size()));
    for (int32_t r = std::max(from.value, 0); r < end; ++r) {
        missing_[std::size_t(r)] = true;
    }
}

bool Seeker::forwardIsCheaper(DisplayRank target) const {
    if (!continuous_ || target <= lastOut_) {
        return false;
    }
    if (passing_ == Passing::Stepping) {
        return true;
    }
    if (aheadRank_.valid() && aheadRank_ >= target) {
        return true;  // the answer is already out
    }
    // Unless a keyframe lies in between and the picture is more than the next one:
    // then a seek is cheaper.
    const DisplayRank key = index_.keyRankAfter(lastOut_);
    return !key.valid() || key > target || target == lastOut_.next();
}

Seeker::Outcome Seeker::decodeForwardTo(DisplayRank target) {
    for (;;) {
        DisplayRank got;
        if (aheadRank_.valid()) {
            av_frame_move_ref(scratch_.get(), ahead_.get());
            got = aheadRank_;
            aheadRank_ = {};
        } else {
            if (!decoder_.receive(scratch_.get())) {
                continuous_ = false;
                return Outcome::Ended;
            }
            if (index_.ranksCounted()) {
                got = DisplayRank(nextRank_++);
                keyOut_ = keyOut_ || Decoder::tagOf(scratch_.get()) == startKey_;
                if (got == target && !keyOut_) {
                    // Made before the keyframe from the group before it: not whole.
                    av_frame_unref(scratch_.get());
                    return Outcome::Missed;
                }
            } else if (const DecodeIndex tag = Decoder::tagOf(scratch_.get());
                       tag.valid() && tag.value < index_.pictures()) {
                got = index_.rankOf(tag);
            }
        }
        if (got == target) {
            av_frame_unref(shown_.get());
            av_frame_move_ref(shown_.get(), scratch_.get());
            shownRank_ = target;
            lastOut_ = target;
            return Outcome::Shown;
        }
        if (got > target) {
            av_frame_move_ref(ahead_.get(), scratch_.get());
            aheadRank_ = got;
            return Outcome::Passed;
        }
        av_frame_unref(scratch_.get());
        if (got.valid()) {
            lastOut_ = got;
        }
    }
}

Seeker::Outcome Seeker::startAt(int32_t key, DisplayRank target) {
    const DecodeIndex at = index_.keys()[std::size_t(key)];
    av_frame_unref(ahead_.get());
    aheadRank_ = {};
    lastOut_ = {};
    continuous_ = decoder_.restartAt(index_, at);
    if (!continuous_) {
        return Outcome::Missed;
    }
    if (index_.ranksCounted()) {
        // Without presentation times, pictures are counted in the order they come
        // out: everything decoded before the keyframe is shown before it, so the
        // first picture out has the keyframe's decode index as its rank. Pictures
        // that come out before the keyframe itself refer to the group before it
        // and are not whole: decodeForwardTo() refuses those.
        nextRank_ = at.value;
        keyOut_ = at.value == 0;
        startKey_ = at;
    }
    return decodeForwardTo(target);
}

void Seeker::prepareDecoder(DisplayRank target) {
    // Counted ranks need every picture out of the decoder to count: none is skipped.
    const bool skip = (passing_ == Passing::SkipUnseen || passing_ == Passing::KeyframeAlone) &&
                      !index_.ranksCounted();
    decoder_.skipBefore(skip ? &index_ : nullptr, target);
    const bool key = index_.keyRankAfter(DisplayRank(target.value - 1)) == target;
    decoder_.endAfter(passing_ == Passing::KeyframeAlone && key ? index_.packetOf(target)
                                                                : DecodeIndex());
}

bool Seeker::show(DisplayRank target) {
    if (target == shownRank_) {
        return true;
    }
    if (!target.valid() || target.value >= index_.pictures() ||
        missing_[std::size_t(target.value)]) {
        return false;
    }
    prepareDecoder(target);
    if (forwardIsCheaper(target)) {
        switch (decodeForwardTo(target)) {
            case Outcome::Shown:
                return true;
            case Outcome::Passed:
                missing_[std::size_t(target.value)] = true;
                return false;
            case Outcome::Missed:
            case Outcome::Ended:
                break;
        }
    }
    // From the keyframe at or before the picture; when that fails, once more from the
    // keyframe before it (a wrong landing, or an open group that needs its predecessor).
    const int32_t key = index_.keyAtOrBefore(target);
    Outcome last = Outcome::Missed;
    for (int32_t k = key; k >= std::max(0, key - 1); --k) {
        last = startAt(k, target);
        if (last == Outcome::Shown) {
            return true;
        }
    }
    missing_[std::size_t(target.value)] = true;
    if (last == Outcome::Ended) {
        // The pictures after it up to the next keyframe come from the same packets,
        // and the decoder did not get through them: they are as far out of reach.
        forget(target, index_.keyRankAfter(target).valid() ? index_.keyRankAfter(target)
                                                           : DisplayRank(index_.pictures()));
    }
    return false;
}

}  // namespace lumirack::engine
