// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time axis of a result as a CSV file: for every strip, where it lies in the
// result, which frame of the video it shows and when, and whether that picture is
// the one of the strip before again.

#include <string>

#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"

#include "slitscan/strip_record.h"

namespace lumirack::scan {

// The file's text: the header "strip,position,frame,time,repeat,since_zero", then one
// row per strip (time in seconds at the nominal rate, three decimals; repeat 1 or 0;
// since_zero the time less `zero`, three decimals), and for a moving slit a last
// column "slit": where the slit stood for that strip. New columns come last, so
// that readers of the first five keep working.
std::string timecodesCsv(const StripRecord& record, double zero = 0);

// Writes that text to `path` as replaceFile() puts files in place; throws what it
// throws.
void saveTimecodes(const StripRecord& record, const std::string& path, double zero = 0);

// Adds that file to a group of files put in place together.
void addTimecodes(ReplaceGroup& group, const StripRecord& record, const std::string& path,
                  double zero = 0);

}  // namespace lumirack::scan
