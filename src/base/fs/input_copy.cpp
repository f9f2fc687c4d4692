// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/fs/input_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace lumirack {

namespace {

// Hidden copies are named ".input.lumirack-XXXXXX".
constexpr char kStem[] = "input";

using FifoKey = std::pair<dev_t, ino_t>;

// The copies alive, by the FIFO they were read from: every opener of one FIFO
// while its copy lives gets that copy.
struct Copies {
    std::mutex mutex;
    std::map<FifoKey, std::weak_ptr<const InputCopy>> live;
};

Copies& copies() {
    static Copies c;
    return c;
}

std::string temporaryFolder() {
    const char* given = std::getenv("TMPDIR");
    std::string folder = given && *given ? given : "/tmp";
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

[[noreturn]] void failCopy(const std::string& path, const std::string& folder, int error) {
    throw EMCIDeviceError("The input \"" + path +
                          "\" can be read only once, and its copy for reading cannot be made in " +
                          folder + ": " + std::strerror(error) + ".");
}

bool writeWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::shared_ptr<const InputCopy> copyOf(const std::string& path, int in) {
    const std::string folder = temporaryFolder();
    // Those of runs that were killed before they could remove theirs.
    saving::removeStaleTemporaries(folder, std::string(".") + kStem + saving::kTag);
    std::string name;
    FileDescriptor out(saving::createTemporary(folder, kStem, name, O_RDWR));
    if (out.get() < 0) {
        failCopy(path, folder, errno);
    }
    saving::Temporary copy(name);
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EMCIDeviceError("The file \"" + path +
                                  "\" cannot be read: " + std::strerror(errno) + ".");
        }
        if (n == 0) {
            break;
        }
        if (!writeWhole(out.get(), buffer.data(), std::size_t(n))) {
            failCopy(path, folder, errno);
        }
    }
    return std::make_shared<const InputCopy>(path, std::move(copy), std::move(out));
}

}  // namespace

std::shared_ptr<const InputCopy> InputCopy::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        // A file read as often as need be, or a name FFmpeg makes sense of itself
        // (or says why it cannot).
        return std::make_shared<const InputCopy>(path, saving::Temporary(), FileDescriptor());
    }
    Copies& c = copies();
    const std::lock_guard lock(c.mutex);
    const FifoKey key{st.st_dev, st.st_ino};
    if (auto found = c.live.find(key); found != c.live.end()) {
        if (std::shared_ptr<const InputCopy> copy = found->second.lock()) {
            return copy;
        }
        c.live.erase(found);
    }
    // Waits for a writer, as any reader of a FIFO does.
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        throw EMCIDeviceError("The file \"" + path +
                              "\" cannot be opened: " + std::strerror(errno) + ".");
    }
    std::shared_ptr<const InputCopy> copy = copyOf(path, in.get());
    c.live[key] = copy;
    return copy;
}

}  // namespace lumirack
