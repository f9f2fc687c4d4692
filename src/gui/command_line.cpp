// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/command_line.h"

#include <algorithm>
#include <ostream>

namespace lumirack {

namespace {

// True when any argument equals one of the names exactly. A prefix or a "--help=..." form does not
// match, and where the name stands among the arguments does not matter.
bool has(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
    return std::any_of(args.begin(), args.end(), [&names](const std::string& a) {
        return std::find(names.begin(), names.end(), a) != names.end();
    });
}

}  // namespace

std::optional<int> answerWithoutWindow(const std::vector<std::string>& args, std::ostream& out) {
    // Help wins, as it does for lumirack-scan: it also names --version.
    if (has(args, {"--help", "-h"})) {
        out << "Usage: lumirack [Qt options]\n"
               "Opens Lumirack's window: play a video, make a slit-scan image of it with\n"
               "\"Go!\", save the image as BMP.\n"
               "\n"
               "Options:\n"
               "  -h, --help      show this help\n"
               "      --version   show the version\n"
               "Qt's own options (-platform, -display, -qwindowgeometry, ...) are passed on\n"
               "to Qt.\n";
        return 0;
    }
    if (has(args, {"--version"})) {
        out << "lumirack " << LUMIRACK_VERSION << "\n";
        return 0;
    }
    // Neither question was asked. Every other argument, known or not, is left for Qt, and the
    // caller opens the window.
    return std::nullopt;
}

}  // namespace lumirack
