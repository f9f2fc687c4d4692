// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a failure's message is shown to the user.

#include <exception>
#include <string>

namespace lumirack {

// The message with a full stop appended when it is not empty and its last
// character's code is above that of "." (letters, digits, "?", ":", "]" get one;
// ".", a blank, "!", quotes, ")", "," and "-" do not).
std::string withFullStop(const std::string& message);

// The failure's message with the system's reason after it where it carries one
// ("Cannot create file x.bmp: Permission denied"), as the scanner prints it; a
// failed allocation is "Out of system resources".
std::string withReason(const std::exception& failure);

}  // namespace lumirack
