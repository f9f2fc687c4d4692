// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/choice_check.h"

#include "base/errors.h"

namespace lumirack::scan {

void ChoiceCheck::begin(int64_t strips) {
    const StripCut& cut = cuts_.front();
    // A file without pictures has no place for a slit or a line: it is refused below
    // for the empty result it would give, in the words a slit placed for the user
    // gets, not for positions beyond a picture of no rows or columns.
    if (chosen_ && pictureWidth_ > 0 && pictureHeight_ > 0) {
        for (const StripCut& c : cuts_) {
            c.checkFits(pictureWidth_, pictureHeight_);
        }
    }
    if (scale_) {
        // A folded strip is one pixel along the time axis.
        const int32_t step = cut.fold == StripFold::None ? cut.width : cut.step();
        const int64_t length = int64_t(step) * strips;
        const int32_t needed = scale_->labelLength(cut.axis);
        if (length < needed) {
            throw EConvertError("A time scale needs a result at least " + std::to_string(needed) +
                                " pixels long for its labels; " + std::to_string(strips) +
                                " strips of " + std::to_string(step) + " make " +
                                std::to_string(length) + ".");
        }
    }
    // As every sink makes it, before one asks for the memory or the disk.
    const auto [wide, high] = cut.extent(strips);
    // A file of no pixels is no picture: a script must hear that nothing came.
    if (wide == 0 || high == 0) {
        throw EConvertError("The result would be empty (" + std::to_string(wide) + " x " +
                            std::to_string(high) + " pixels" + emptyBecause(strips) +
                            "), so no file is written.");
    }
    checkOutputCanHold(format_, wide, high);
    planned_ = strips;
}

std::string ChoiceCheck::emptyBecause(int64_t strips) const {
    const StripCut& cut = cuts_.front();
    if (cut.width <= 0) {
        return ": a strip of width 0";
    }
    if (strips == 0) {
        return ": no frames";
    }
    if (cut.across <= 0) {
        return ": the file has no pictures";
    }
    return "";
}

}  // namespace lumirack::scan
