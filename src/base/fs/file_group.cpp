// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/file_group.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <utility>

#include "base/fs/file_descriptor.h"
#include "base/fs/save_target.h"
#include "base/fs/temporaries.h"
#include "base/stop_signals.h"

namespace lumirack {

using namespace saving;

namespace {

// Exclusive locks on folders, taken in one order (by device and inode) so that two
// groups sharing folders cannot wait for each other. A folder that cannot be locked
// (a network file system, say) is passed over: the files still go in place.
class FolderLocks {
public:
    explicit FolderLocks(const std::vector<std::string>& folders) {
        std::vector<std::tuple<dev_t, ino_t, FileDescriptor>> opened;
        for (const std::string& f : folders) {
            FileDescriptor fd(
                ::open(f.empty() ? "." : f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat st {};
            if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0) {
                opened.emplace_back(st.st_dev, st.st_ino, std::move(fd));
            }
        }
        std::sort(opened.begin(), opened.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) <
                   std::tie(std::get<0>(b), std::get<1>(b));
        });
        for (auto& [dev, ino, fd] : opened) {
            if (!held_.empty() && dev == lastDev_ && ino == lastIno_) {
                continue;  // the same folder by another name
            }
            while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
            lastDev_ = dev;
            lastIno_ = ino;
            held_.push_back(std::move(fd));
        }
    }

private:
    std::vector<FileDescriptor> held_;
    dev_t lastDev_ = 0;
    ino_t lastIno_ = 0;
};

}  // namespace

struct ReplaceGroup::Entry {
    std::string chosen;
    Target target;
    std::function<void(int)> write;  // kept for a direct write, done at commit()
    Temporary temporary;             // the new content, for a regular file
    FileDescriptor lock;             // the temporary's, held until it is in place
    Temporary aside;                 // the replaced file's second name during commit()
    bool renamed = false;
};

ReplaceGroup::ReplaceGroup() = default;

// Temporaries not put in place go with their entries: a commit keeps those it
// renames, and undoes the renames of one that fails.
ReplaceGroup::~ReplaceGroup() = default;

void ReplaceGroup::add(const std::string& path, std::function<void(int fd)> write) {
    const Target target = resolve(path);
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        // Written only at commit(), once every other file of the group is complete.
        Entry e;
        e.chosen = path;
        e.target = target;
        e.write = std::move(write);
        entries_.push_back(std::move(e));
        return;
    }
    FileReplacement file(path);
    write(file.fd());
    add(file);
}

void ReplaceGroup::add(FileReplacement& file) {
    file.complete();
    Entry e;
    e.chosen = file.chosen_;
    e.target.path = file.target_;
    e.target.exists = file.existed_;
    // The group removes the temporary from here on, unless it puts it in place.
    e.temporary = std::move(file.temporary_);
    e.lock.reset(std::exchange(file.fd_, -1));
    entries_.push_back(std::move(e));
}

void ReplaceGroup::commit() {
    for (Entry& e : entries_) {
        if (e.write) {
            writeDirectly(e.target, e.chosen, e.write);
        }
    }
    // Only a rename with others after it may have to be undone.
    std::size_t toRename = 0;
    for (const Entry& e : entries_) {
        toRename += e.temporary.empty() ? 0 : 1;
    }
    // Another run putting files of the same names in place waits for these renames,
    // so that an image and its time axis always come from one run; and a stop waits
    // too, so that they all go or none.
    std::vector<std::string> folders;
    for (const Entry& e : entries_) {
        if (toRename > 1 && !e.temporary.empty()) {
            folders.push_back(folderOf(e.target.path));
        }
    }
    const FolderLocks together(folders);
    const StopsWait renaming;
    for (Entry& e : entries_) {
        if (e.temporary.empty()) {
            continue;
        }
        const bool othersAfter = --toRename > 0;
        if (e.target.exists && othersAfter) {
            e.aside = keepAside(e.target.path);
        }
        if (::rename(e.temporary.path().c_str(), e.target.path.c_str()) != 0) {
            const int error = errno;
            undoRenames();
            cannotCreate(e.chosen, error);
        }
        e.renamed = true;
    }
    for (Entry& e : entries_) {
        e.aside.remove();
        if (e.renamed) {
            e.temporary.kept();
            syncFolder(folderOf(e.target.path));
        }
    }
    entries_.clear();
}

// Puts back what the renames so far replaced: a new file goes, a replaced one comes
// back from its second name (where there was none, the new content stays).
void ReplaceGroup::undoRenames() {
    for (Entry& e : entries_) {
        if (e.renamed) {
            if (!e.target.exists) {
                ::unlink(e.target.path.c_str());
            } else if (!e.aside.empty() &&
                       ::rename(e.aside.path().c_str(), e.target.path.c_str()) == 0) {
                e.aside.kept();
            }
            e.renamed = false;
            e.temporary.kept();
        }
        e.aside.remove();
    }
}

}  // namespace lumirack
