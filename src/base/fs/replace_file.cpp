// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"
#include "base/fs/file_group.h"
#include "base/fs/save_target.h"
#include "base/fs/temporaries.h"
#include "base/fs/write_all.h"
#include "base/stop_signals.h"

namespace lumirack {

using namespace saving;

FileReplacement::FileReplacement(const std::string& path) : chosen_(path) {
    const Target target = resolve(path);
    target_ = target.path;
    folder_ = folderOf(target.path);
    existed_ = target.exists;
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        // A device, FIFO or other non-file: there is nothing to put in its place.
        fd_ = openDirectly(target, chosen_);
        return;
    }
    const std::string name = nameOf(target.path);
    if (name.empty()) {
        cannotCreate(chosen_, EISDIR);
    }
    const std::string stem = name.substr(0, kMaxStem);
    // A shortened name could be another target's: its temporaries are not ours.
    if (stem == name) {
        removeStaleTemporaries(folder_, "." + stem + kTag);
    }
    std::string tempPath;
    FileDescriptor fd(createTemporary(folder_, stem, tempPath, O_RDWR));
    if (fd.get() < 0) {
        cannotCreate(chosen_);
    }
    Temporary temporary(tempPath);

    if (target.exists) {
        // The replacement keeps what the user had set on the file. The owner can be
        // kept only by a privileged user or one who owns it already; try.
        if (target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid()) {
            [[maybe_unused]] int ignored = ::fchown(fd.get(), target.st.st_uid, target.st.st_gid);
        }
        if (::fchmod(fd.get(), target.st.st_mode & 07777) != 0) {
            cannotCreate(chosen_);
        }
    }
    fd_ = fd.release();
    temporary_ = std::move(temporary);
}

FileReplacement::~FileReplacement() {
    // Closed first; the temporary, if still there, goes after this.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void FileReplacement::complete() {
    if (fd_ < 0) {
        return;
    }
    if (temporary_.empty()) {
        // Written where it is: closing it is all there is to completing it.
        FileDescriptor fd(std::exchange(fd_, -1));
        if (!fd.close()) {
            writeFailed();
        }
        return;
    }
    // The temporary stays open, and so locked, until it is renamed into place: a
    // closed one would look like a killed save's to another save of the same name,
    // which would remove it.
    if (::fsync(fd_) != 0) {
        writeFailed();
    }
}

void FileReplacement::commit() {
    complete();
    if (temporary_.empty()) {
        return;
    }
    {
        const StopsWait renaming;
        if (::rename(temporary_.path().c_str(), target_.c_str()) != 0) {
            cannotCreate(chosen_);
        }
        temporary_.kept();
    }
    ::close(std::exchange(fd_, -1));  // the lock may go now; the flush was checked
    syncFolder(folder_);
}

int FileReplacement::openScratch() const {
    // Beside a file, on its own disk; but a pipe or a device has no folder of its own
    // to write in (/dev/fd/ is none, /dev/ not the user's): the system's temporary
    // folder serves those.
    std::string folder = folder_;
    if (direct()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && tmp[0] != '\0' ? std::string(tmp) + "/" : "/tmp/";
    }
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // A file system without unnamed files: a temporary of ours, gone from the folder
    // at once (and cleared by the next save should a kill come in between).
    const std::string name = nameOf(target_);
    std::string tempPath;
    fd = createTemporary(folder, name.substr(0, kMaxStem), tempPath, O_RDWR);
    if (fd < 0) {
        cannotCreate(chosen_);
    }
    ::unlink(tempPath.c_str());
    return fd;
}

void replaceFile(const std::string& path, const std::function<void(int fd)>& write) {
    ReplaceGroup group;
    group.add(path, write);
    group.commit();
}

}  // namespace lumirack
