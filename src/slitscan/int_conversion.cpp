// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/int_conversion.h"

#include "base/errors.h"

namespace lumirack {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<int32_t> tryStrToInt(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Only the space character is skipped; a leading tab makes the text invalid.
    while (i < n && text[i] == ' ') {
        ++i;
    }
    std::size_t hexStart = std::string::npos;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hexStart = i + 1;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexStart = i + 2;
    }
    if (hexStart != std::string::npos) {
        // A prefix with no digits after it, such as "$" or "0x", is no number.
        if (hexStart >= n) {
            return std::nullopt;
        }
        uint32_t value = 0;
        int significant = 0;
        for (std::size_t j = hexStart; j < n; ++j) {
            const int d = hexValue(text[j]);
            if (d < 0) {
                return std::nullopt;
            }
            // Leading zeros are not counted, so "0x000000001" reads 1 while nine significant
            // digits are refused; with at most eight, no digit is shifted out of the 32 bits.
            if (significant > 0 || d != 0) {
                if (++significant > 8) {
                    return std::nullopt;
                }
            }
            value = (value << 4) | uint32_t(d);
        }
        return static_cast<int32_t>(value);
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign with nothing after it, or text of spaces alone, is refused here.
    if (i >= n) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // The bound is INT32_MAX + 1 so that "-2147483648" can still pass; stopping there keeps
        // the 64-bit value from overflowing on a long run of digits.
        if (value > int64_t(INT32_MAX) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Only +2147483648 can reach this check out of range, and it is refused.
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

int32_t strToInt(const std::string& text) {
    if (auto v = tryStrToInt(text)) {
        return *v;
    }
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace lumirack
