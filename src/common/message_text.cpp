// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/message_text.h"

namespace lumirack {

std::string withFullStop(const std::string& message) {
    // In UTF-8 the last byte of a character beyond ASCII is above "." as its code
    // is, so the last byte decides.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

}  // namespace lumirack
