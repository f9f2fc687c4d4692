// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"
#include "base/stop_signals.h"

namespace lumirack {

namespace {

// Marks a temporary as this program's: ".NAME" + kTag + six letters or digits.
constexpr char kTag[] = ".lumirack-";
constexpr std::size_t kTagLength = sizeof kTag - 1;
constexpr std::size_t kSuffixLength = 6;
// Room for the decoration within the usual 255-byte name limit.
constexpr std::size_t kMaxStem = 255 - 1 - kTagLength - kSuffixLength;

// With the system's reason for the failure that has just happened.
[[noreturn]] void cannotCreate(const std::string& path, int error = errno) {
    throw EFCreateError("Cannot create file " + path, std::strerror(error));
}

constexpr int kMaxVectorsPerCall = 1024;  // within every IOV_MAX

// A temporary of ours by name: removed when it goes unless it has reached its
// place, and by a stop (stop_signals.h) while it lives.
class Temporary {
public:
    Temporary() = default;
    explicit Temporary(std::string path)
        : path_(std::move(path)), slot_(rememberTemporary(path_.c_str())) {}
    // Takes over one that release() gave up.
    Temporary(std::string path, int slot) : path_(std::move(path)), slot_(slot) {}
    Temporary(Temporary&& other) noexcept
        : path_(std::move(other.path_)), slot_(std::exchange(other.slot_, -1)) {
        other.path_.clear();
    }
    Temporary& operator=(Temporary&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::move(other.path_);
            other.path_.clear();
            slot_ = std::exchange(other.slot_, -1);
        }
        return *this;
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { remove(); }

    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // Gives up the name for another owner to take over; returns its slot.
    int release() {
        path_.clear();
        return std::exchange(slot_, -1);
    }
    // It has become another file (renamed into place): nothing to remove.
    void kept() {
        forgetTemporary(slot_);
        slot_ = -1;
        path_.clear();
    }
    void remove() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
        kept();
    }

private:
    std::string path_;
    int slot_ = -1;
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

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks)
// forbids following `link`, found in `folder`: in a sticky folder that everyone may
// write to, such as /tmp, a link is followed only when it is the follower's own or
// the folder owner's. Otherwise another user could plant one to send our output
// over a file of the victim's choosing. The kernel applies it to the links it
// follows itself; this program follows links by hand, so it applies it too.
bool plantedLink(const struct stat& link, const std::string& folder) {
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
        return false;
    }
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

// Follows symbolic links from the chosen path to the file they lead to, which
// need not exist yet (a link to a file still to be made). A target that is not a
// regular file is left to the kernel's own lookup: names such as /dev/stdout reach
// a pipe through links whose text is no path ("pipe:[1234]").
Target resolve(const std::string& chosen) {
    constexpr int kMaxLinks = 40;  // as the kernel allows
    Target t;
    t.path = chosen;
    if (::stat(chosen.c_str(), &t.st) == 0) {
        if (!S_ISREG(t.st.st_mode)) {
            t.exists = true;
            return t;
        }
    } else if (errno != ENOENT) {
        cannotCreate(chosen);  // a folder on the way we may not enter, a loop, a planted link
    }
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
            // The replacement is refused where writing in place would be, as the
            // shell's redirection refuses a read-only file; a privileged user may.
            if (S_ISREG(t.st.st_mode) &&
                ::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
                cannotCreate(chosen);
            }
            return t;
        }
        if (links == kMaxLinks) {
            cannotCreate(chosen, ELOOP);
        }
        if (plantedLink(t.st, folderOf(t.path))) {
            cannotCreate(chosen, EACCES);
        }
        std::vector<char> buf(std::size_t(t.st.st_size > 0 ? t.st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(t.path.c_str(), buf.data(), buf.size());
        if (n <= 0 || std::size_t(n) >= buf.size()) {
            cannotCreate(chosen, n < 0 ? errno : ENAMETOOLONG);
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

// A device, FIFO or other non-file, opened by the name the kernel found it by:
// there is nothing to put in its place.
int openDirectly(const Target& target, const std::string& chosen) {
    const int fd = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        cannotCreate(chosen);
    }
    return fd;
}

void writeDirectly(const Target& target, const std::string& chosen,
                   const std::function<void(int)>& write) {
    FileDescriptor fd(openDirectly(target, chosen));
    write(fd.get());
    if (!fd.close()) {
        writeFailed();
    }
}

// A second name for the file a rename is about to replace, so that the rename can
// be undone; empty where the file system has no hard links.
Temporary keepAside(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string stem = nameOf(path).substr(0, kMaxStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = folder + "." + stem + kTag + randomSuffix();
        if (::link(path.c_str(), aside.c_str()) == 0) {
            return Temporary(aside);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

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
    temporarySlot_ = temporary.release();
    fd_ = fd.release();
    temporary_ = tempPath;
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    Temporary(std::move(temporary_), temporarySlot_).remove();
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
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            cannotCreate(chosen_);
        }
        Temporary(std::move(temporary_), temporarySlot_).kept();
        temporary_.clear();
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

ReplaceGroup::~ReplaceGroup() {
    for (Entry& e : entries_) {
        if (e.renamed) {
            e.temporary.kept();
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
    // The group removes the temporary from here on, unless it puts it in place.
    e.temporary = Temporary(std::move(file.temporary_), file.temporarySlot_);
    e.lock.reset(std::exchange(file.fd_, -1));
    file.temporary_.clear();
    file.temporarySlot_ = -1;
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
