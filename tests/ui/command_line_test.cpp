// SPDX-License-Identifier: GPL-3.0-or-later
// What the window program answers on its command line before it opens a window.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using lumirack::answerWithoutWindow;

struct Asked {
    std::vector<std::string> args;
    std::string answerStart;  // empty: the window opens
};

class CommandLine : public ::testing::TestWithParam<Asked> {};

TEST_P(CommandLine, AnswersOnlyItsOwnQuestions) {
    const Asked& c = GetParam();
    std::ostringstream out;
    const auto status = answerWithoutWindow(c.args, out);
    if (c.answerStart.empty()) {
        EXPECT_FALSE(status.has_value());
        EXPECT_EQ(out.str(), "");
    } else {
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(out.str().rfind(c.answerStart, 0), 0u) << out.str();
        EXPECT_EQ(out.str().back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(Asked{{}, ""},
                      // Qt's options are Qt's: the window opens with them.
                      Asked{{"-platform", "offscreen"}, ""},
                      Asked{{"-qwindowgeometry", "800x600+0+0"}, ""}, Asked{{"--versions"}, ""},
                      Asked{{"version"}, ""},
                      Asked{{"--version"}, std::string("lumirack ") + LUMIRACK_VERSION + "\n"},
                      Asked{{"-platform", "xcb", "--version"}, "lumirack "},
                      Asked{{"--help"}, "Usage: lumirack "}, Asked{{"-h"}, "Usage: lumirack "},
                      Asked{{"--version", "--help"}, "Usage: lumirack "}));

}  // namespace
