// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a failure's message gets a full stop: only after a character whose code is
// above the full stop's. The window's error box and the scanner's error line both
// follow the rule, so both are checked against this one table.

namespace fixtures {

struct FullStopCase {
    const char* message;
    bool getsStop;
};

inline constexpr FullStopCase kFullStopCases[] = {
    {"No MCI device open", true},
    {"Stream write error", true},
    {"'abc' is not a valid integer value", true},
    {"Error 42", true},
    {"Ends with 7", true},
    {"Really?", true},
    {"Reason:", true},
    {"Colon:", true},
    {"[bracketed]", true},
    {"Bracket]", true},
    {"slash /", true},
    {"Café", true},  // non-ASCII letters count by their code
    {"Größe", true},
    {"Already done.", false},
    {"Already ends.", false},
    {"trailing blank ", false},
    {"Blank ", false},
    {"Stop!", false},
    {"Bang!", false},
    {"quoted \"x\"", false},
    {"Quote\"", false},
    {"it's '", false},
    {"Apostrophe'", false},
    {"(aside)", false},
    {"Paren)", false},
    {"a, b,", false},
    {"Comma,", false},
    {"minus -", false},
    {"Dash-", false},
    {"", false},
};

}  // namespace fixtures
