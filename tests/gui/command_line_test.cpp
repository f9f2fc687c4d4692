// SPDX-License-Identifier: GPL-3.0-or-later
// What the window program answers on its command line before it opens a window.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gui/command_line.h"

namespace {

using lumirack::answerWithoutWindow;

// One command line: `name` becomes the test's name, `args` are passed as given, and `answerStart`
// is the text the output must begin with.
struct Asked {
    const char* name;
    std::vector<std::string> args;
    std::string answerStart;  // empty: the window opens
};

// Makes gtest print a failing case as the command line it stands for.
void PrintTo(const Asked& c, std::ostream* os) {
    *os << "lumirack";
    for (const std::string& a : c.args) {
        *os << " " << a;
    }
}

class CommandLine : public ::testing::TestWithParam<Asked> {};

TEST_P(CommandLine, AnswersOnlyItsOwnQuestions) {
    const Asked& c = GetParam();
    std::ostringstream out;
    const auto status = answerWithoutWindow(c.args, out);
    if (c.answerStart.empty()) {
        // No status means the window is to open, and nothing may have been written.
        EXPECT_FALSE(status.has_value());
        EXPECT_EQ(out.str(), "");
    } else {
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        // `rfind` at position 0 matches only at the start, so this checks a prefix.
        EXPECT_EQ(out.str().rfind(c.answerStart, 0), 0u) << out.str();
        // Every answer ends with a newline.
        EXPECT_EQ(out.str().back(), '\n');
    }
}

// The Version row expects the whole output to be the name, the version and a newline. The
// HelpBeforeVersion row shows that --help wins even when it comes after --version.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        Asked{"NoArguments", {}, ""},
        // Qt's options are Qt's: the window opens with them.
        Asked{"QtPlatform", {"-platform", "offscreen"}, ""},
        Asked{"QtGeometry", {"-qwindowgeometry", "800x600+0+0"}, ""},
        Asked{"VersionsIsNotVersion", {"--versions"}, ""},
        Asked{"BareWordVersion", {"version"}, ""},
        Asked{"Version", {"--version"}, std::string("lumirack ") + LUMIRACK_VERSION + "\n"},
        Asked{"VersionAfterQtOption", {"-platform", "xcb", "--version"}, "lumirack "},
        Asked{"Help", {"--help"}, "Usage: lumirack "},
        Asked{"ShortHelp", {"-h"}, "Usage: lumirack "},
        Asked{"HelpBeforeVersion", {"--version", "--help"}, "Usage: lumirack "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
