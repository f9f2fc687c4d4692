// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/message_text.h"

#include <new>

#include "base/errors.h"

namespace lumirack {

std::string withFullStop(const std::string& message) {
    // In UTF-8 the last byte of a character beyond ASCII is above "." as its code
    // is, so the last byte decides.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

std::string withReason(const std::exception& failure) {
    // The library's own words name a type; a run that cannot have its memory fails
    // as every other shortage does.
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "Out of system resources";
    }
    const auto* create = dynamic_cast<const EFCreateError*>(&failure);
    if (create != nullptr && !create->reason().empty()) {
        return std::string(failure.what()) + ": " + create->reason();
    }
    return failure.what();
}

}  // namespace lumirack
