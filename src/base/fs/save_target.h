// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a chosen name leads to when a file is saved there: the file at the end of
// its links (as the kernel would follow them, and no further), or a device or
// FIFO written where it is.

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

namespace lumirack::saving {

// Throws EFCreateError "Cannot create file <path>" with the system's reason for the
// failure that has just happened (or for `error`).
[[noreturn]] void cannotCreate(const std::string& path, int error = errno);

struct Target {
    std::string path;  // symbolic links followed
    bool exists = false;
    struct stat st {};
};

// The folder of a path with its final "/", or empty; and its last component.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Follows symbolic links from the chosen path to the file they lead to, which need
// not exist yet (a link to a file still to be made). A target that is not a regular
// file is left to the kernel's own lookup: names such as /dev/stdout reach a pipe
// through links whose text is no path ("pipe:[1234]"). Throws EFCreateError for a
// file the user may not write, a loop, or a link another user planted in a shared
// sticky folder.
Target resolve(const std::string& chosen);

// A device, FIFO or other non-file, opened (or written whole) by the name the kernel
// found it by: there is nothing to put in its place.
int openDirectly(const Target& target, const std::string& chosen);
void writeDirectly(const Target& target, const std::string& chosen,
                   const std::function<void(int)>& write);

// Makes the new names of `folder` durable; the files are in place whatever this says.
void syncFolder(const std::string& folder);

}  // namespace lumirack::saving
