// SPDX-License-Identifier: GPL-3.0-or-later
// The width box's integer conversion, on one table of accepted and refused texts.

#include <gtest/gtest.h>

#include <optional>

#include "base/errors.h"
#include "slitscan/int_conversion.h"

using lumirack::strToInt;
using lumirack::tryStrToInt;

namespace {

// One input text with the value tryStrToInt must return for it, or nullopt where the text must be
// refused.
struct Row {
    const char* text;
    std::optional<int32_t> value;  // nothing: refused
};

// By this table, only leading spaces are skipped: a tab or trailing space is refused. One sign is
// allowed, but never with a hex prefix. Hex takes x, X, $ or 0x, and its digits are kept as a
// 32-bit pattern, so $FFFFFFFF gives -1. Leading zeros do not count toward the eight hex digits,
// so $0000000000FF passes and $123456789 fails. Non-ASCII digits are refused.
const Row kRows[] = {
    {"10", 10},
    {" 10", 10},
    {"   7", 7},
    {"+10", 10},
    {"-10", -10},
    {"0", 0},
    {"-0", 0},
    {"000012", 12},
    {"x1F", 31},
    {"X1f", 31},
    {"$1f", 31},
    {"0x10", 16},
    {"0X7fffffff", 2147483647},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"$0000000000FF", 255},  // leading zeros are not significant
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {" $10", 16},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$123456789", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"5 ", std::nullopt},
    {"10 ", std::nullopt},
    {"\t5", std::nullopt},
    {"- 5", std::nullopt},
    {"+-5", std::nullopt},
    {"-$10", std::nullopt},
    {"+$10", std::nullopt},
    {"1e3", std::nullopt},
    {"1.0", std::nullopt},
    {"$G", std::nullopt},
    {"0x-1", std::nullopt},
    {"\xd9\xa5", std::nullopt},      // ARABIC-INDIC DIGIT FIVE
    {"\xef\xbc\x95", std::nullopt},  // FULLWIDTH DIGIT FIVE
    {"1\xd9\xa5", std::nullopt},
};

TEST(IntConversion, AcceptsAndRefusesByTheRules) {
    for (const Row& row : kRows) {
        // The streamed text names the failing row, since all rows run in one test.
        EXPECT_EQ(tryStrToInt(row.text), row.value) << "text: '" << row.text << "'";
    }
}

// strToInt is the throwing form: its message must quote the text exactly as given, spaces
// included.
TEST(IntConversion, FailureNamesTheWholeText) {
    for (const char* text : {"abc", "", " 5 ", "1e3"}) {
        try {
            strToInt(text);
            // Reached only if strToInt returned; the loop then goes on to the next text.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const lumirack::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// The string is built with an explicit length of 3, so the NUL stays inside it; stopping at the
// NUL would wrongly accept "5".
TEST(IntConversion, EmbeddedNulIsNotTheEnd) {
    // The literal is split so that the following 5 cannot join \0 as one octal escape.
    EXPECT_EQ(tryStrToInt(std::string("5\0"
                                      "5",
                                      3)),
              std::nullopt);
}

}  // namespace
