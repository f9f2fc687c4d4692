// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failures the program raises. Each carries the message the user sees. They
// end in a top-level handler: the window's (`guarded()`), which shows the message,
// or the scanner's, which prints it and exits with a failure. The one other place
// that catches one is replace_file.cpp's writeFully(), which answers a failed write
// with false for the callers that must not throw.

#include <stdexcept>
#include <string>
#include <utility>

namespace lumirack {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A failure the user has chosen (a cancelled operation): shown by nobody.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

class EConvertError : public Exception {
    using Exception::Exception;
};

class EMCIDeviceError : public Exception {
    using Exception::Exception;
};

class EOutOfResources : public Exception {
    using Exception::Exception;
};

// The message is the window's designed one ("Cannot create file <path>"); the
// system's reason, where there is one, travels beside it for the scanner, whose
// users need it to mend the command.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& message, std::string reason = {})
        : Exception(message), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

class EWriteError : public Exception {
    using Exception::Exception;
};

// Every writer of a file says the same when the system takes fewer bytes than it
// is given: the user mends a full disk or a size limit, not a format.
[[noreturn]] inline void writeFailed() {
    throw EWriteError("Stream write error");
}

}  // namespace lumirack
