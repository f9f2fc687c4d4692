// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real faults for the tests of writing files, and the message a failure gives.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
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

// A file system of `bytes` mounted on `folder` while it lives, where this process
// may mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace fixtures
