// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// lumirack-scan's help text, shown by --help and after a usage error.

#include <string>

namespace lumirack::scan {

std::string usage();

}  // namespace lumirack::scan
