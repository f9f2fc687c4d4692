/*
 * Checks withFullStop against a table: a full stop is added after a last character above '.' (a
 * letter, digit, '?', ':', ']' or a UTF-8 byte), and nothing is added after '.', a blank, '!', a
 * quote, ')', ',' or '-', or to an empty message.
 */
#include <gtest/gtest.h>

#include "common/message_text.h"

namespace {

TEST(MessageText, FullStopAfterCharactersAboveTheFullStop) {
    const struct {
        const char* message;
        const char* shown;
    } rows[] = {
        {"No MCI device open", "No MCI device open."},
        {"Stream write error", "Stream write error."},
        {"Already ends.", "Already ends."},
        {"Really?", "Really?."},
        {"Ends with 7", "Ends with 7."},
        {"Colon:", "Colon:."},
        {"Bracket]", "Bracket]."},
        {"Caf\xc3\xa9", "Caf\xc3\xa9."},
        {"Blank ", "Blank "},
        {"Bang!", "Bang!"},
        {"Quote\"", "Quote\""},
        {"Apostrophe'", "Apostrophe'"},
        {"Paren)", "Paren)"},
        {"Comma,", "Comma,"},
        {"Dash-", "Dash-"},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"", ""},
    };
    for (const auto& row : rows) {
        // Streaming the message names the row that failed.
        EXPECT_EQ(lumirack::withFullStop(row.message), row.shown) << row.message;
    }
}

}  // namespace
