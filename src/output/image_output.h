// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One image of a run, in whatever format: a sink of the run's strips that makes
// the result of its cut (StripCut::extent() of the strips begin() is told), takes
// the strips in order, and after the run leaves its file complete in a group of
// files put in place together. Written as the strips arrive or made in memory and
// written at the end, the caller sees one kind of output.

#include <cstdint>

#include "base/fs/file_group.h"
#include "slitscan/strip_record.h"
#include "slitscan/strip_sink.h"

namespace lumirack::scan {

class ImageOutput : public StripSink {
public:
    // After the run, whether it ran to its end or was stopped: the file, complete,
    // joins `group`; `record` is the run's. The output must stay until the group's
    // commit(). Throws EWriteError, or EFCreateError.
    virtual void finish(ReplaceGroup& group, const StripRecord& record) = 0;
};

}  // namespace lumirack::scan
