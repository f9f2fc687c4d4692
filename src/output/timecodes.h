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

// The file's text: the header "strip,position,frame,time,repeat", then one row per strip
// (time in seconds at the nominal rate, three decimals; repeat 1 or 0), and for a
// moving slit a last column "slit": where the slit stood for that strip.
std::string timecodesCsv(const StripRecord& record);

// Writes that text to `path` as replaceFile() puts files in place; throws what it
// throws.
void saveTimecodes(const StripRecord& record, const std::string& path);

// Adds that file to a group of files put in place together.
void addTimecodes(ReplaceGroup& group, const StripRecord& record, const std::string& path);

}  // namespace lumirack::scan
