// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "base/fs/file_descriptor.h"
#include "base/fs/save_target.h"

namespace lumirack::saving {

namespace {

// The 62 letters and digits a suffix may use; the terminating null is left out wherever the count
// is taken.
constexpr char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix() {
    // Seeded once per process from random_device and the pid, so two processes saving beside one
    // target draw different names; every call shares this generator.
    static std::mt19937_64 rng{(uint64_t(std::random_device{}()) << 32) ^ uint64_t(::getpid())};
    std::string s(kSuffixLength, 'x');
    for (char& c : s) {
        c = kSuffixLetters[rng() % (sizeof kSuffixLetters - 1)];
    }
    return s;
}

bool isSuffix(const std::string& s) {
    if (s.size() != kSuffixLength) {
        return false;
    }
    for (char c : s) {
        if (std::string_view(kSuffixLetters).find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Only a name of exactly the prefix plus six suffix characters counts: with a 16-byte
        // prefix, only 22-byte names.
        if (name.size() == prefix.size() + kSuffixLength &&
            name.compare(0, prefix.size(), prefix) == 0 && isSuffix(name.substr(prefix.size()))) {
            stale.push_back(folder + name);
        }
    }
    ::closedir(dir);
    // Names are removed only after the listing is closed, so the folder does not change while
    // readdir walks it.
    for (const std::string& path : stale) {
        // Never through a link, and never waiting on a FIFO that borrowed the name.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        // A held lock means a save still running, and anything not a regular file is not a
        // temporary of ours: both are left alone.
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // The name may have been replaced since it was listed; it is unlinked only while it still
        // leads to the locked file, so a newer save's temporary is not removed.
        if (::lstat(path.c_str(), &named) == 0 && sameFile(named, opened)) {
            ::unlink(path.c_str());
        }
    }
}

int createTemporary(const std::string& folder, const std::string& stem, std::string& tempPath,
                    int access) {
    // Up to 100 names are tried: O_EXCL fails on a name already taken (EEXIST), which draws
    // another; any other failure gives up with -1.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "." + stem + kTag + randomSuffix();
        FileDescriptor fd(::open(tempPath.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno != EEXIST && errno != EINTR) {
                break;
            }
            continue;
        }
        // Where the file system has no locks, no other save's clean-up removes it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            continue;  // another save's clean-up holds it and removes the name
        }
        // Between the open and the lock another save may have taken the file for a
        // killed one's and removed it: the name must still be ours.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(tempPath.c_str(), &named) == 0 &&
            sameFile(opened, named)) {
            // The caller takes the descriptor, and with it the lock, held until the descriptor is
            // closed.
            return fd.release();
        }
    }
    return -1;
}

Temporary keepAside(const std::string& path) {
    const std::string folder = folderOf(path);
    // The stem is cut to 238 bytes so "." + stem + ".lumirack-" + six characters is at most 1 +
    // 238 + 10 + 6 = 255.
    const std::string stem = nameOf(path).substr(0, kMaxStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = folder + "." + stem + kTag + randomSuffix();
        // A hard link gives the same file a second name without copying it; a name already taken
        // is retried, and any other failure leaves the result empty.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            return Temporary(aside);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

}  // namespace lumirack::saving
