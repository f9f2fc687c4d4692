// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two questions the window program answers on its command line, before any
// window or display is needed: --version and --help. Everything else on the
// command line is Qt's own (-platform, -display, -qwindowgeometry, ...).

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lumirack {

// The exit status when the arguments (without the program name) ask one of the
// questions, its answer written to `out`; nothing when the window should open.
std::optional<int> answerWithoutWindow(const std::vector<std::string>& args, std::ostream& out);

}  // namespace lumirack
