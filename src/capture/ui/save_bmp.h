// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Save BMP: the result of the last capture to the file the user named.

#include <QString>

namespace lumirack {

class ResultImage;

// Before any capture (`result` null) there is nothing to save, and nothing is said
// about it. Failures are the caller's to show.
void saveResult(const ResultImage* result, const QString& fileName);

}  // namespace lumirack
