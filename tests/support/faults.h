// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real faults for the tests of writing files, and the message a failure gives.

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>

namespace fixtures {

// What the call throws as the program's exception, or "(nothing thrown)".
std::string messageOf(const std::function<void()>& f);

// Lets this process write files of at most `bytes` bytes, and a write beyond that
// fail (EFBIG) instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool ok_ = false;
};

}  // namespace fixtures
