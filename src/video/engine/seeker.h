// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seeker: where the decoder stands, where to start it for a picture (the
// decoder goes there and reads), and what it has learned about pictures that
// cannot be had. The work of one move is bounded: the
// pictures from the keyframe at or before the target up to the target, and once
// more from the keyframe before that. A picture not had within that is undecodable;
// it is remembered as such, so that stepping through a damaged stretch costs about
// what decoding it costs.

#include <vector>

#include "video/engine/decoder.h"
#include "video/engine/frame_index.h"

namespace lumirack::engine {

class Seeker {
public:
    Seeker(const FrameIndex& index, Decoder& decoder);
    Seeker(const Seeker&) = delete;
    Seeker& operator=(const Seeker&) = delete;

    // What the decoder makes on its way to a picture: every picture (the window, a
    // scan of every frame); or, for a run that only goes forward to pictures far
    // apart, none of those shown before it that no other picture refers to; or, for
    // a keyframe, the keyframe alone, the decoder reading nothing after it; or, for
    // a run over a file whose seeks are not known to land true, every picture from
    // the one on show, never seeking ahead (a seek is then only for a picture the
    // decoder cannot have on its way, as when stepping).
    enum class Passing { Everything, SkipUnseen, KeyframeAlone, Stepping };
    void setPassing(Passing passing) { passing_ = passing; }

    // Shows the picture of this rank. False when it cannot be had: the last good
    // picture then stays on show.
    bool show(DisplayRank target);

    // The picture on show (empty before the first), and its rank (invalid before
    // the first).
    const AVFrame* shown() const { return shown_.get(); }
    DisplayRank shownRank() const { return shownRank_; }

private:
    enum class Outcome {
        Shown,
        Passed,  // the decoder went past the target: that picture does not exist
        Missed,  // the demuxer landed wrong, or the picture came out not whole
        Ended,   // the decoder gave out before the target (the end, or only damage)
    };

    Outcome decodeForwardTo(DisplayRank target);
    Outcome startAt(int32_t key, DisplayRank target);
    bool forwardIsCheaper(DisplayRank target) const;
    void prepareDecoder(DisplayRank target);
    void forget(DisplayRank from, DisplayRank until);

    const FrameIndex& index_;
    Decoder& decoder_;

    av::FramePtr shown_ = av::makeFrame();
    DisplayRank shownRank_;
    av::FramePtr scratch_ = av::makeFrame();
    // A picture the decoder gave beyond the last target, kept for the next move.
    av::FramePtr ahead_ = av::makeFrame();
    DisplayRank aheadRank_;
    // The decoder can go on from its last output, of this rank.
    bool continuous_ = false;
    DisplayRank lastOut_;
    // Counting ranks (no display order in the index): the rank of the next output,
    // the keyframe decoding started at, and whether that is out yet.
    int32_t nextRank_ = 0;
    DecodeIndex startKey_;
    bool keyOut_ = true;
    Passing passing_ = Passing::Everything;
    // Ranks known to be undecodable.
    std::vector<bool> missing_;
};

}  // namespace lumirack::engine
