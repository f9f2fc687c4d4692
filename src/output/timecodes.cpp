// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/timecodes.h"

#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/write_all.h"

namespace lumirack::scan {

std::string timecodesCsv(const StripRecord& record, double zero) {
    // The slit column is present only when the record has slits. A strip past the end of `slits`
    // gets no slit field on its row.
    const bool moving = !record.slits.empty();
    std::string text = moving ? "strip,position,frame,time,repeat,since_zero,slit\n"
                              : "strip,position,frame,time,repeat,since_zero\n";
    // This reserves an estimate of 40 bytes a row.
    text.reserve(text.size() + record.strips.size() * 40);
    char row[128];
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        const StripFrame& s = record.strips[i];
        // This is time since `zero`, snapped to 0 within half a millisecond: -0.0003 would print
        // as -0.000.
        double since = record.seconds(s.frame) - zero;
        // A time on the zero is 0.000, not -0.000.
        if (std::abs(since) < 0.0005) {
            since = 0;
        }
        // snprintf's %f follows the C locale here: nothing sets another one.
        const int n = std::snprintf(row, sizeof row, "%zu,%lld,%d,%.3f,%d,%.3f", i,
                                    static_cast<long long>(i) * record.stripWidth, s.frame,
                                    record.seconds(s.frame), s.repeat ? 1 : 0, since);
        text.append(row, std::size_t(n));
        if (moving && i < record.slits.size()) {
            text += ',';
            text += std::to_string(record.slits[i]);
        }
        text += '\n';
    }
    return text;
}

void saveTimecodes(const StripRecord& record, const std::string& path, double zero) {
    // This is a group of one, put in place at once.
    ReplaceGroup group;
    addTimecodes(group, record, path, zero);
    group.commit();
}

void addTimecodes(ReplaceGroup& group, const StripRecord& record, const std::string& path,
                  double zero) {
    // The text is built now and captured by value, so changes to `record` later do not alter what
    // is written. A short write to the descriptor throws EWriteError.
    group.add(path, [text = timecodesCsv(record, zero)](int fd) {
        if (!writeFully(fd, text.data(), text.size())) {
            throw EWriteError("Stream write error");
        }
    });
}

}  // namespace lumirack::scan
