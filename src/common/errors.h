// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failures the program raises. Each carries the message the user sees. They
// end in a top-level handler: the window's (`guarded()`), which shows the message,
// or the scanner's, which prints it and exits with a failure. The one other place
// that catches one is replace_file.cpp's writeFully(), which answers a failed write
// with false for the callers that must not throw.

#include <stdexcept>
#include <string>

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

class EFCreateError : public Exception {
    using Exception::Exception;
};

class EWriteError : public Exception {
    using Exception::Exception;
};

}  // namespace lumirack
