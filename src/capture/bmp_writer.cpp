#include "capture/bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "common/errors.h"

namespace lumirack {

// A pixel 0xAARRGGBB lies in memory as the bytes B, G, R, A on a little-endian
// machine, which is the order of a 32-bit BMP pixel (the fourth byte unused); the
// rows therefore go to the file straight from the image.
static_assert(std::endian::native == std::endian::little,
              "rows are written from memory as BMP's B,G,R,X byte order");

namespace {

constexpr int kBitsPerPixel = 32;
constexpr uint64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// Bytes handed to the kernel per system call: large enough that the call overhead
// vanishes, small enough to stay friendly to the page cache.
constexpr std::size_t kBatchBytes = std::size_t(8) << 20;
constexpr int kMaxRowsPerCall = 1023;  // plus the header: within every IOV_MAX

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

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

std::array<uint8_t, kBmpPixelOffset> makeHeader(int32_t width, int32_t height) {
    const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 4;
    std::array<uint8_t, kBmpPixelOffset> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], kBmpPixelOffset + imageSize);
    put32(&h[10], kBmpPixelOffset);
    put32(&h[14], kBmpInfoHeaderSize);
    put32(&h[18], uint32_t(width));
    put32(&h[22], uint32_t(height));  // positive: bottom row first
    put16(&h[26], 1);
    put16(&h[28], kBitsPerPixel);
    put32(&h[30], 0);  // uncompressed
    put32(&h[34], imageSize);
    // Resolutions, colours used and important colours stay 0.
    return h;
}

// Writes every byte the vector names, going on after a partial write: only a
// write that can deliver nothing more is a failure.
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

void writeImage(int fd, const ResultImage& image) {
    if (image.empty()) {
        return;
    }
    auto header = makeHeader(image.width(), image.height());
    const std::size_t rowBytes = std::size_t(image.width()) * 4;

    std::vector<iovec> iov;
    iov.reserve(kMaxRowsPerCall + 1);
    iov.push_back({header.data(), header.size()});
    std::size_t batch = header.size();
    for (int32_t y = image.height() - 1; y >= 0; --y) {
        // writev() only reads through the pointer.
        iov.push_back({const_cast<uint32_t*>(image.row(y)), rowBytes});
        batch += rowBytes;
        if (batch >= kBatchBytes || iov.size() > std::size_t(kMaxRowsPerCall) || y == 0) {
            writeAll(fd, iov.data(), int(iov.size()));
            iov.clear();
            batch = 0;
        }
    }
}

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

std::string randomSuffix() {
    static std::mt19937_64 rng{(uint64_t(std::random_device{}()) << 32) ^ uint64_t(::getpid())};
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(rng()));
    return s;
}

// A new file in `folder`, open for writing, hidden by its leading full stop. Its
// mode is 0666 less the umask, as for any file this program creates.
int createTemporary(const std::string& folder, const std::string& name, std::string& tempPath) {
    // Room for the decoration within the usual 255-byte name limit.
    const std::string stem = name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "." + stem + "." + randomSuffix() + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST && errno != EINTR) {
            break;
        }
    }
    return -1;
}

// A device, FIFO or other non-file: there is nothing to put in its place.
void saveDirectly(const ResultImage& image, const Target& target, const std::string& chosen) {
    FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        cannotCreate(chosen);
    }
    writeImage(fd.get(), image);
    if (!fd.close()) {
        writeFailed();
    }
}

void saveByReplacing(const ResultImage& image, const Target& target, const std::string& chosen) {
    const std::string folder = folderOf(target.path);
    const std::string name = nameOf(target.path);
    if (name.empty()) {
        cannotCreate(chosen);
    }
    std::string tempPath;
    FileDescriptor fd(createTemporary(folder, name, tempPath));
    if (fd.get() < 0) {
        cannotCreate(chosen);
    }
    RemoveUnlessKept temporary(tempPath);

    if (target.exists) {
        // The replacement keeps what the user had set on the file. The owner can be
        // kept only by a privileged user or one who owns it already; try.
        if (target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid()) {
            [[maybe_unused]] int ignored = ::fchown(fd.get(), target.st.st_uid, target.st.st_gid);
        }
        if (::fchmod(fd.get(), target.st.st_mode & 07777) != 0) {
            cannotCreate(chosen);
        }
    }

    writeImage(fd.get(), image);
    if (::fsync(fd.get()) != 0 || !fd.close()) {
        writeFailed();
    }
    if (::rename(tempPath.c_str(), target.path.c_str()) != 0) {
        cannotCreate(chosen);
    }
    temporary.keep();

    // Make the new name itself durable; the file is in place whatever this says.
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool bmpCanHold(int64_t width, int64_t height) {
    constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return false;
    }
    if (width == 0 || height == 0) {
        return true;
    }
    // Both at most 2^31 - 1, so the product cannot overflow 64 bits.
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    return pixelBytes <= kMaxFileSize - kBmpPixelOffset;
}

uint64_t bmpFileSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return kBmpPixelOffset + uint64_t(width) * uint64_t(height) * 4;
}

void checkBmpCanHold(int64_t width, int64_t height) {
    if (!bmpCanHold(width, height)) {
        throw EWriteError("The result image of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels is too large for a BMP file");
    }
}

void saveBmp(const ResultImage& image, const std::string& path) {
    checkBmpCanHold(image.width(), image.height());
    const Target target = resolve(path);
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        saveDirectly(image, target, path);
    } else {
        saveByReplacing(image, target, path);
    }
}

}  // namespace lumirack
