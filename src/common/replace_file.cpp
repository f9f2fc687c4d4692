// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <string_view>
#include <vector>

#include "common/errors.h"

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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, reporting the outcome: on some file systems a write error only
    // shows up here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int fd_;
};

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

}  // namespace

void writeAll(int fd, iovec* iov, int count) {
    while (count > 0) {
        const ssize_t n = ::writev(fd, iov, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            writeFailed();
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
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        // A device, FIFO or other non-file: there is nothing to put in its place.
        fd_ = ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            cannotCreate(chosen_);
        }
        target_ = target.path;
        folder_ = folderOf(target.path);
        return;
    }
    const std::string folder = folderOf(target.path);
    const std::string name = nameOf(target.path);
    if (name.empty()) {
        cannotCreate(chosen_);
    }
    const std::string stem = name.substr(0, kMaxStem);
    // A shortened name could be another target's: its temporaries are not ours.
    if (stem == name) {
        removeStaleTemporaries(folder, "." + stem + kTag);
    }
    std::string tempPath;
    FileDescriptor fd(createTemporary(folder, stem, tempPath, O_RDWR));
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
    target_ = target.path;
    folder_ = folder;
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

void FileReplacement::commit() {
    FileDescriptor fd(fd_);
    fd_ = -1;
    if (temporary_.empty()) {
        if (!fd.close()) {
            writeFailed();
        }
        return;
    }
    if (::fsync(fd.get()) != 0 || !fd.close()) {
        writeFailed();
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        cannotCreate(chosen_);
    }
    temporary_.clear();

    // Make the new name itself durable; the file is in place whatever this says.
    const int dir =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

int FileReplacement::openScratch() const {
    const std::string folder = folder_.empty() ? "." : folder_;
    int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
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

void replaceFile(const std::string& path, const std::function<void(int fd)>& write) {
    FileReplacement file(path);
    write(file.fd());
    file.commit();
}

}  // namespace lumirack
