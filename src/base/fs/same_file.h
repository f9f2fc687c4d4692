// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether two names lead to one file, whatever links or spellings lie between:
// writing a result over the video it is made from would destroy the video.

#include <sys/stat.h>

#include <string>

namespace lumirack {

// True when both names exist and lead (through any symbolic links) to the same
// file: the same device and inode.
inline bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace lumirack
