// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/faults.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include "base/errors.h"

namespace fixtures {

// Only the program's own exception is caught; any other exception passes on to the caller.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const lumirack::Exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG and does not end the process.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    // Only the soft limit changes and the hard limit stays; a soft limit above the hard limit
    // makes setrlimit fail, and ok() then reports false.
    l.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
}

// Puts back both the old limit and the old handler, so tests that follow run as before.
FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
}

SmallFileSystem::SmallFileSystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
    ::mkdir(folder.c_str(), 0755);
    const std::string options = "size=" + std::to_string(bytes);
    // Mounting needs the privilege to mount; without it the constructor does not throw, and
    // mounted() reports false.
    mounted_ =
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // A detached unmount goes through even while files on it are still open.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

}  // namespace fixtures
