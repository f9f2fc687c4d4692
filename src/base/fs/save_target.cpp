// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/save_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"
#include "base/fs/write_all.h"

namespace lumirack::saving {

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw EFCreateError("Cannot create file " + path, std::strerror(error));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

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

}  // namespace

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

void syncFolder(const std::string& folder) {
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace lumirack::saving
