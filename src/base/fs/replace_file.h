// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Putting a file in the place of another so that a failed or interrupted save never
// costs the user the earlier file. Every format the program writes goes through here;
// a group of files put in place together is in file_group.h, out-of-order writing to
// a FIFO in seekable_output.h.

#include <functional>
#include <string>

#include "base/fs/temporaries.h"

namespace lumirack {

// Writes a file at `path` through `write`, which is handed a descriptor open for
// writing and must write the whole content (throwing EWriteError when it cannot).
//
// A regular file (or a new one) is written to a temporary beside the target, named
// ".NAME.lumirack-XXXXXX", flushed to the disk and renamed into place only when
// complete; a replaced file keeps its mode and, where the user may keep it, its
// owner. A file the user may not write is refused, as the shell's redirection
// would refuse it. A symbolic link is followed to the file it names, but not one
// that another user planted in a shared sticky folder such as /tmp (the kernel's
// rule for the links it follows). A path naming something that is not a regular
// file (a device, a FIFO, a pipe named as /dev/stdout) is written directly.
// Temporaries that an earlier save of the same target left behind when it was
// killed are removed first; those of a save still running are left alone, each
// save holding a lock on its temporary until it is in place. A stop by a signal
// (stop_signals.h) removes the temporaries of the saves under way.
//
// Throws EFCreateError "Cannot create file <path>", with the system's reason, when
// the file cannot be made or put in place; EWriteError "Stream write error" when a
// write or the flush fails.
void replaceFile(const std::string& path, const std::function<void(int fd)>& write);

// The same for a file written over a long time: the temporary (or the device or
// FIFO itself) is open from construction, and the file takes the target's place
// only in commit(), or with a group's (ReplaceGroup::add() below). Destroyed
// without either, it leaves the earlier file and no temporary; so does a killed
// process, but for a temporary the next save clears.
class FileReplacement {
public:
    // Throws EFCreateError "Cannot create file <path>" as replaceFile() does.
    explicit FileReplacement(const std::string& path);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Open for writing (and, for a temporary, reading) until commit().
    int fd() const { return fd_; }
    // Whether the file is written where it is (a device, a FIFO), not replaced.
    bool direct() const { return temporary_.empty(); }
    // Flushes the file to the disk and puts it in place. Throws EWriteError "Stream
    // write error" when the flush fails, EFCreateError when the rename does.
    void commit();
    // A file for a writer's own use beside the target (in the temporary folder for a
    // device or FIFO), open for reading and writing, that no folder lists: it goes
    // when closed, whatever becomes of the process. Throws EFCreateError when none
    // can be made.
    int openScratch() const;

private:
    friend class ReplaceGroup;
    // Flushes and closes the file, complete but not yet in place. Throws
    // EWriteError when the flush fails.
    void complete();

    std::string chosen_;           // as the caller named it, for messages
    std::string target_;           // symbolic links followed
    std::string folder_;           // the target's, with its final "/", or empty
    saving::Temporary temporary_;  // none once committed, and when writing directly
    bool existed_ = false;         // whether a file was there to be replaced
    int fd_ = -1;
};

}  // namespace lumirack
