// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/file_descriptor.h"

namespace lumirack {

namespace {

// Marks a temporary as this program's: ".NAME" + kTag + six letters or digits.
constexpr char kTag[] = ".lumirack-";
constexpr std::size_t kTagLength = sizeof kTag - 1;
constexpr std::size_t kSuffixLength = 6;
// Room for the decoration within the usual 255-byte name limit.
constexpr std::size_t kMaxStem = 255 - 1 - kTagLength - kSuffixLength;

[[noreturn]] void cannotCreate(const std::string& path) {
    throw EFCreateError("Cannot create file " + path);
}

[[noreturn]] void writeFailed() {
    throw EWriteError("Stream write error");
}

constexpr int kMaxVectorsPerCall = 1024;  // within every IOV_MAX

// Removes a half-made file unless told that it has reached its place.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(std::string path) : path_(std::move(path)) {}
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    ~RemoveUnlessKept() {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

struct Target {
    std::string path;  // symbolic links followed
    bool exists = false;
    struct stat st {};
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from the chosen path to the file they lead to, which
// need not exist yet (a link to a file still to be made).
Target resolve(const std::string& chosen) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    Target t;
    t.path = chosen;
    for (int links = 0;; ++links) {
        if (::lstat(t.path.c_str(), &t.st) != 0) {
            if (errno == ENOENT) {
                t.exists = false;
                return t;
            }
            cannotCreate(chosen);
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.exists = true;
            return t;
        }
        if (links == kMaxLinks) {
            cannotCreate(chosen);
        }
        std::vector<char> buf(std::size_t(t.st.st_size > 0 ? t.st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(t.path.c_str(), buf.data(), buf.size());
        if (n <= 0 || std::size_t(n) >= buf.size()) {
            cannotCreate(chosen);
        }
        const std::string link(buf.data(), std::size_t(n));
        t.path = link[0] == '/' ? link : folderOf(t.path) + link;
    }
}

constexpr char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix() {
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

// A save holds a lock on its temporary until it ends, and the kernel lets go of it
// when the process dies: a temporary whose lock can be had is a killed save's.
// File systems without locks keep every temporary.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() == prefix.size() + kSuffixLength &&
            name.compare(0, prefix.size(), prefix) == 0 && isSuffix(name.substr(prefix.size()))) {
            stale.push_back(folder + name);
        }
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        // Never through a link, and never waiting on a FIFO that borrowed the name.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (::lstat(path.c_str(), &named) == 0 && sameFile(named, opened)) {
            ::unlink(path.c_str());
        }
    }
}

// A new file in `folder`, open for writing and locked, hidden by its leading full
// stop. Its mode is 0666 less the umask, as for any file this program creates.
int createTemporary(const std::string& folder, const std::string& stem, std::string& tempPath,
                    int access) {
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
            return fd.release();
        }
    }
    return -1;
}

// A device, FIFO or other non-file: there is nothing to put in its place.
void writeDirectly(const Target& target, const std::string& chosen,
                   const std::function<void(int)>& write) {
    FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        cannotCreate(chosen);
    }
    write(fd.get());
    if (!fd.close()) {
        writeFailed();
    }
}

// A second name for the file a rename is about to replace, so that the rename can
// be undone; empty where the file system has no hard links.
std::string keepAside(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string stem = nameOf(path).substr(0, kMaxStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = folder + "." + stem + kTag + randomSuffix();
        if (::link(path.c_str(), aside.c_str()) == 0) {
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// Makes the new names durable; the files are in place whatever this says.
void syncFolder(const std::string& folder) {
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

namespace {

// Every byte the vector names, from `*at` on (and `*at` moved past them), or at the
// descriptor's own place when `at` is null.
void writeVector(int fd, iovec* iov, int count, off_t* at) {
    while (count > 0) {
        const int now = std::min(count, kMaxVectorsPerCall);
        const ssize_t n = at ? ::pwritev(fd, iov, now, *at) : ::writev(fd, iov, now);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            writeFailed();
        }
        if (at) {
            *at += n;
        }
        std::size_t done = std::size_t(n);
        while (count > 0 && done >= iov->iov_len) {
            done -= iov->iov_len;
            ++iov;
            --count;
        }
        if (done > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + done;
            iov->iov_len -= done;
        }
    }
}

}  // namespace

void writeAll(int fd, iovec* iov, int count) {
    writeVector(fd, iov, count, nullptr);
}

void writeAllAt(int fd, iovec* iov, int count, off_t offset) {
    writeVector(fd, iov, count, &offset);
}

bool writeFully(int fd, const void* data, std::size_t size) {
    iovec iov{const_cast<void*>(data), size};  // writev() only reads through the pointer
    try {
        writeAll(fd, &iov, 1);
    } catch (const EWriteError&) {
        return false;
    }
    return true;
}

FileReplacement::FileReplacement(const std::string& path) : chosen_(path) {
    const Target target = resolve(path);
    target_ = target.path;
    folder_ = folderOf(target.path);
    existed_ = target.exists;
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        // A device, FIFO or other non-file: there is nothing to put in its place.
        fd_ = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            cannotCreate(chosen_);
        }
        return;
    }
    const std::string name = nameOf(target.path);
    if (name.empty()) {
        cannotCreate(chosen_);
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
    RemoveUnlessKept temporary(tempPath);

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
    temporary.keep();
    fd_ = fd.release();
    temporary_ = tempPath;
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

void FileReplacement::complete() {
    FileDescriptor fd(fd_);
    fd_ = -1;
    if (fd.get() < 0) {
        return;
    }
    if (!temporary_.empty() && ::fsync(fd.get()) != 0) {
        writeFailed();
    }
    if (!fd.close()) {
        writeFailed();
    }
}

void FileReplacement::commit() {
    complete();
    if (temporary_.empty()) {
        return;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        cannotCreate(chosen_);
    }
    temporary_.clear();
    syncFolder(folder_);
}

int FileReplacement::openScratch() const {
    int fd = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // A file system without unnamed files: a temporary of ours, gone from the folder
    // at once (and cleared by the next save should a kill come in between).
    const std::string name = nameOf(target_);
    std::string tempPath;
    fd = createTemporary(folder_, name.substr(0, kMaxStem), tempPath, O_RDWR);
    if (fd < 0) {
        cannotCreate(chosen_);
    }
    ::unlink(tempPath.c_str());
    return fd;
}

struct ReplaceGroup::Entry {
    std::string chosen;
    Target target;
    std::function<void(int)> write;  // kept for a direct write, done at commit()
    std::string temporary;           // the new content, for a regular file
    std::string aside;               // the replaced file's second name during commit()
    bool renamed = false;
};

ReplaceGroup::ReplaceGroup() = default;

ReplaceGroup::~ReplaceGroup() {
    for (const Entry& e : entries_) {
        if (!e.temporary.empty() && !e.renamed) {
            ::unlink(e.temporary.c_str());
        }
    }
}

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
    entries_.push_back(std::move(e));
    // The group removes the temporary from here on, unless it puts it in place.
    entries_.back().temporary = std::move(file.temporary_);
    file.temporary_.clear();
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
    for (Entry& e : entries_) {
        if (e.temporary.empty()) {
            continue;
        }
        const bool othersAfter = --toRename > 0;
        if (e.target.exists && othersAfter) {
            e.aside = keepAside(e.target.path);
        }
        if (::rename(e.temporary.c_str(), e.target.path.c_str()) != 0) {
            undoRenames();
            cannotCreate(e.chosen);
        }
        e.renamed = true;
    }
    for (Entry& e : entries_) {
        if (!e.aside.empty()) {
            ::unlink(e.aside.c_str());
        }
        if (e.renamed) {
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
            } else if (!e.aside.empty() && ::rename(e.aside.c_str(), e.target.path.c_str()) == 0) {
                e.aside.clear();
            }
            e.renamed = false;
            e.temporary.clear();
        }
        if (!e.aside.empty()) {
            ::unlink(e.aside.c_str());
            e.aside.clear();
        }
    }
}

void replaceFile(const std::string& path, const std::function<void(int fd)>& write) {
    ReplaceGroup group;
    group.add(path, write);
    group.commit();
}

SeekableOutput::SeekableOutput(FileReplacement& file) : file_(file) {
    if (file.direct() && ::lseek(file.fd(), 0, SEEK_CUR) < 0) {
        scratch_.reset(file.openScratch());
    }
}

void SeekableOutput::complete() {
    if (scratch_.get() < 0) {
        return;
    }
    if (::lseek(scratch_.get(), 0, SEEK_SET) != 0) {
        writeFailed();
    }
    std::vector<char> buf(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(scratch_.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            writeFailed();
        }
        if (n == 0) {
            return;
        }
        if (!writeFully(file_.fd(), buf.data(), std::size_t(n))) {
            writeFailed();
        }
    }
}

}  // namespace lumirack
