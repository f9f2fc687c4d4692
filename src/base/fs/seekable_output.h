// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/fs/file_descriptor.h"
#include "base/fs/replace_file.h"

namespace lumirack {

// Where a writer puts its file's bytes out of order (at offsets): the file's own
// descriptor, or for a target that cannot seek (a FIFO), a scratch file whose bytes
// go to the target in order once it is complete.
class SeekableOutput {
public:
    // Throws EFCreateError when a scratch file is needed and cannot be made.
    explicit SeekableOutput(FileReplacement& file);
    SeekableOutput(const SeekableOutput&) = delete;
    SeekableOutput& operator=(const SeekableOutput&) = delete;

    int fd() const { return scratch_.get() >= 0 ? scratch_.get() : file_.fd(); }
    // With the file complete: sends the scratch file's bytes to the target, where
    // there is one. Throws EWriteError when they cannot all be sent.
    void complete();

private:
    FileReplacement& file_;
    FileDescriptor scratch_;
};

}  // namespace lumirack
