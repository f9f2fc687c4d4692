// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/fs/replace_file.h"

namespace lumirack {

// Several files put in place together, so that a failure of any leaves none of
// them new: every regular file's content is written to its temporary (as
// replaceFile() does) when it is added, and only when all are complete does
// commit() write the devices and FIFOs among them and rename the temporaries into
// place. A rename that fails undoes the ones before it (a replaced file comes back,
// where the file system has hard links to keep it by). Temporaries not committed
// are removed with the group.
class ReplaceGroup {
public:
    ReplaceGroup();
    ~ReplaceGroup();
    ReplaceGroup(const ReplaceGroup&) = delete;
    ReplaceGroup& operator=(const ReplaceGroup&) = delete;

    // Writes the content of `path` to its temporary now, or keeps `write` for
    // commit() when `path` names a device or FIFO. Throws as replaceFile() does.
    void add(const std::string& path, std::function<void(int fd)> write);
    // Takes a file written during the run as one of the group: it is flushed now
    // and put in place with the others (a device or FIFO, written already, is only
    // closed). `file` is left with nothing to commit or remove. Throws EWriteError
    // when the flush fails.
    void add(FileReplacement& file);
    // Throws as replaceFile() does, with every file as it was before the group.
    void commit();

private:
    struct Entry;
    void undoRenames();
    std::vector<Entry> entries_;
};

}  // namespace lumirack
