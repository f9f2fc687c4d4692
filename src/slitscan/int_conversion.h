// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the slit width as the width box has always read integers.

#include <cstdint>
#include <optional>
#include <string>

namespace lumirack {

// Leading spaces (the space character only) are skipped; then either an optional
// "+" or "-" directly followed by decimal digits within the 32-bit range, or a
// hexadecimal number introduced by "$", "x", "X", "0x" or "0X", unsigned, with at
// most eight significant digits (80000000 to FFFFFFFF read as negative numbers).
// Nothing may follow. Returns nothing for any other text.
std::optional<int32_t> tryStrToInt(const std::string& text);

// As tryStrToInt(), but throws EConvertError "'<text>' is not a valid integer value".
int32_t strToInt(const std::string& text);

}  // namespace lumirack
