// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner's error line: the full stop rule on failure messages.

#include <gtest/gtest.h>

#include <string>

#include "base/message_text.h"
#include "support/full_stop_cases.h"

namespace {

TEST(MessageText, FullStopAfterCharactersAboveTheFullStop) {
    for (const auto& row : fixtures::kFullStopCases) {
        const std::string message = row.message;
        EXPECT_EQ(lumirack::withFullStop(message), row.getsStop ? message + "." : message)
            << message;
    }
}

}  // namespace
