// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/timecodes.h"

#include <cstdio>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/write_all.h"

namespace lumirack::scan {

std::string timecodesCsv(const StripRecord& record) {
    const bool moving = !record.slits.empty();
    std::string text =
        moving ? "strip,position,frame,time,repeat,slit\n" : "strip,position,frame,time,repeat\n";
    text.reserve(text.size() + record.strips.size() * 32);
    char row[96];
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        const StripFrame& s = record.strips[i];
        // snprintf's %f follows the C locale here: nothing sets another one.
        const int n = std::snprintf(row, sizeof row, "%zu,%lld,%d,%.3f,%d", i,
                                    static_cast<long long>(i) * record.stripWidth, s.frame,
                                    record.seconds(s.frame), s.repeat ? 1 : 0);
        text.append(row, std::size_t(n));
        if (moving && i < record.slits.size()) {
            text += ',';
            text += std::to_string(record.slits[i]);
        }
        text += '\n';
    }
    return text;
}

void saveTimecodes(const StripRecord& record, const std::string& path) {
    ReplaceGroup group;
    addTimecodes(group, record, path);
    group.commit();
}

void addTimecodes(ReplaceGroup& group, const StripRecord& record, const std::string& path) {
    group.add(path, [text = timecodesCsv(record)](int fd) {
        if (!writeFully(fd, text.data(), text.size())) {
            throw EWriteError("Stream write error");
        }
    });
}

}  // namespace lumirack::scan
