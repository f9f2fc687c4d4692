// Saving the result as a BMP file: the bytes of the file, what other readers make
// of it, and what is left on disk when a save fails.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "capture/bmp_writer.h"
#include "common/errors.h"
#include "support/fixtures.h"

using namespace lumirack;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kResultHeight = 237;

// Every pixel different from its neighbours, so a row or column out of place shows.
uint32_t pixelAt(int32_t x, int32_t y) {
    // The two products wrap modulo 2^32 and are combined with xor, so a step of one in x or in y
    // changes the colour; only the low 24 bits are kept as the colour.
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    // Alpha is set to 0xFF, the value the writer puts in every fourth byte, so FFmpeg's bgra
    // output can be compared byte for byte with the image itself.
    return 0xFF000000u | (h & 0x00FFFFFFu);
}

// Fills a w by h image from pixelAt, giving each test its own known picture to compare the file
// against.
ResultImage makeImage(int32_t w, int32_t h) {
    ResultImage image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image.row(y)[x] = pixelAt(x, y);
        }
    }
    return image;
}

// Reads the whole file as raw bytes; the test fixture and the FIFO test both rely on it returning
// everything up to end of file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a little-endian value by starting at the highest byte and shifting left 8 for each lower
// one; the bytes 36 00 00 00 at offset 10 give 54. at() throws if the file is too short, rather
// than reading past its end.
uint32_t le(const std::string& bytes, std::size_t offset, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = v << 8 | uint8_t(bytes.at(offset + i));
    }
    return v;
}

// The rows as the file must hold them: bottom row first, B, G, R, 0xFF per pixel.
std::string expectedPixelRows(const ResultImage& image) {
    std::string rows;
    // Rows run from the bottom to match the positive height in the header. At 4 bytes a pixel
    // every row is a multiple of 4 bytes, so BMP row padding never appears here.
    for (int32_t y = image.height() - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint32_t p = image.row(y)[x];
            // The low byte of the pixel is written first, then the next two, so a pixel 0xFFRRGGBB
            // becomes B, G, R; the fourth byte is 0xFF whatever the image's own alpha is.
            rows += char(p & 0xFF);
            rows += char((p >> 8) & 0xFF);
            rows += char((p >> 16) & 0xFF);
            rows += char(0xFF);
        }
    }
    return rows;
}

// Turns a call into the message of the library Exception it throws, so tests compare plain
// strings; any other exception type still escapes and fails the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

class BmpWriterTest : public testing::Test {
protected:
    void SetUp() override {
        std::string templ = fixtures::dir() + "/bmp-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. Each
        // test then works in a fresh folder of its own.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // A test may have made a folder read-only.
        std::error_code ec;
        // Owner rwx is restored on the folder and on each subfolder (links skipped) before
        // removal, because remove_all cannot delete entries inside a folder that lacks write
        // permission. The error_code overloads keep teardown from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
            if (e.is_directory(ec) && !e.is_symlink(ec)) {
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // The folder's entries, to see that no temporary file was left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        // Sorted, so a test can compare with a literal list whatever order the directory yields.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

// --- The layout -------------------------------------------------------------

struct Size {
    int32_t w, h;
};

// Joins the fixture's own folder with a Size parameter for each instantiation.
class BmpLayoutTest : public BmpWriterTest, public testing::WithParamInterface<Size> {};

TEST_P(BmpLayoutTest, HeaderFieldsAndRowsFollowTheTable) {
    const auto [w, h] = GetParam();
    const ResultImage image = makeImage(w, h);
    const std::string file = path("out.bmp");
    saveBmp(image, file);
    const std::string b = readFile(file);

    // 4 bytes a pixel and no row padding: a 3x2 image has 24 bytes of pixels and a 78-byte file.
    const uint32_t imageSize = 4u * uint32_t(w) * uint32_t(h);
    // Checked with ASSERT first, so the le() reads that follow stay inside the file.
    ASSERT_EQ(b.size(), 54u + imageSize);
    EXPECT_EQ(b.size(), bmpFileSize(w, h));
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le(b, 2, 4), 54u + imageSize) << "file size";
    EXPECT_EQ(le(b, 6, 2), 0u);
    EXPECT_EQ(le(b, 8, 2), 0u);
    EXPECT_EQ(le(b, 10, 4), 54u) << "pixel offset";
    EXPECT_EQ(le(b, 14, 4), 40u) << "info header size";
    EXPECT_EQ(le(b, 18, 4), uint32_t(w));
    EXPECT_EQ(le(b, 22, 4), uint32_t(h)) << "height positive: bottom-up";
    EXPECT_EQ(le(b, 26, 2), 1u) << "planes";
    EXPECT_EQ(le(b, 28, 2), 32u) << "bits per pixel";
    EXPECT_EQ(le(b, 30, 4), 0u) << "compression";
    EXPECT_EQ(le(b, 34, 4), imageSize);
    EXPECT_EQ(le(b, 38, 4), 0u);
    EXPECT_EQ(le(b, 42, 4), 0u);
    EXPECT_EQ(le(b, 46, 4), 0u) << "colours used";
    EXPECT_EQ(le(b, 50, 4), 0u);
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(image)) << "pixel rows differ";
}

// Widths such as 1, 7 and 323 would need row padding at 24 bits a pixel; here they must come out
// with none. The generated names read like 323x237.
INSTANTIATE_TEST_SUITE_P(Widths, BmpLayoutTest,
                         testing::Values(Size{1, kResultHeight}, Size{2, kResultHeight},
                                         Size{7, kResultHeight}, Size{10, kResultHeight},
                                         Size{323, kResultHeight}, Size{4999, kResultHeight},
                                         Size{1, 1}, Size{3, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// Large enough that the rows go out in several system calls.
TEST_F(BmpWriterTest, ALargeResultIsWrittenWhole) {
    // 20011 x 237 pixels at 4 bytes is 18,970,428 bytes of rows, plus the 54-byte header.
    const ResultImage image = makeImage(20011, kResultHeight);  // ~19 MB
    saveBmp(image, path("big.bmp"));
    const std::string b = readFile(path("big.bmp"));
    ASSERT_EQ(b.size(), bmpFileSize(20011, kResultHeight));
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(image)) << "pixel rows differ";
}

// --- Another reader ---------------------------------------------------------

TEST_F(BmpWriterTest, FFmpegReadsTheSamePixelsOpaque) {
    // command -v exits non-zero when ffmpeg is not on the PATH, and the test is then skipped
    // rather than failed.
    if (fixtures::run("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    for (int32_t w : {1, 7, 323}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const ResultImage image = makeImage(w, kResultHeight);
        saveBmp(image, path("in.bmp"));
        const std::string raw = path("out.raw");
        // FFmpeg decodes the BMP to raw bgra, top row first; matching image.data() therefore also
        // checks the row order that the bottom-up file reverses.
        ASSERT_EQ(fixtures::run("ffmpeg -v error -y -i " + fixtures::quote(path("in.bmp")) +
                                " -f rawvideo -pix_fmt bgra " + fixtures::quote(raw)),
                  0);
        const std::string got = readFile(raw);
        ASSERT_EQ(got.size(), image.byteCount());
        // Top row first, B, G, R, A: exactly the image's own bytes, alpha 0xFF.
        EXPECT_EQ(std::memcmp(got.data(), image.data(), got.size()), 0);
    }
}

// --- The empty result, replacing ---------------------------------------------

TEST_F(BmpWriterTest, AnEmptyResultGivesAFileOfZeroBytes) {
    // A zero width with a real height and a 0x0 image both count as empty. The earlier content is
    // written first, so the test sees it cut to zero bytes and no stray temporary beside it.
    for (const Size s : {Size{0, kResultHeight}, Size{0, 0}}) {
        std::ofstream(path("e.bmp")) << "an earlier file";
        saveBmp(ResultImage(s.w, s.h), path("e.bmp"));
        EXPECT_TRUE(fs::is_regular_file(path("e.bmp")));
        EXPECT_EQ(fs::file_size(path("e.bmp")), 0u);
        EXPECT_EQ(entries(), std::vector<std::string>{"e.bmp"});
    }
}

TEST_F(BmpWriterTest, SavingTwiceToTheSameNameReplacesTheFirstFile) {
    // The second image is narrower, so any bytes of the first left at the end would show in the
    // size.
    const ResultImage first = makeImage(50, kResultHeight);
    const ResultImage second = makeImage(3, kResultHeight);
    saveBmp(first, path("twice.bmp"));
    saveBmp(second, path("twice.bmp"));
    const std::string b = readFile(path("twice.bmp"));
    ASSERT_EQ(b.size(), bmpFileSize(3, kResultHeight));
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(second));
    EXPECT_EQ(entries(), std::vector<std::string>{"twice.bmp"});
}

TEST_F(BmpWriterTest, TheExtensionDoesNotChangeTheFormat) {
    const ResultImage image = makeImage(5, kResultHeight);
    // The same BMP bytes are written whatever the name ends with, even with no extension.
    for (const char* name : {"a.png", "noextension", "b.BMP.jpg"}) {
        saveBmp(image, path(name));
        EXPECT_EQ(readFile(path(name)).substr(0, 2), "BM") << name;
    }
}

// --- Permissions ------------------------------------------------------------

TEST_F(BmpWriterTest, ANewFileGetsTheUmaskModeAndAReplacedOneKeepsItsMode) {
    const ResultImage image = makeImage(4, kResultHeight);
    struct Case {
        mode_t umask;
        mode_t earlier;  // 0: no earlier file
        mode_t want;
    } cases[] = {
        {022, 0, 0644}, {077, 0, 0600}, {022, 0600, 0600}, {077, 0664, 0664}, {022, 0751, 0751}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = path("m" + std::to_string(n++) + ".bmp");
        if (c.earlier) {
            std::ofstream(file) << "earlier";
            ASSERT_EQ(chmod(file.c_str(), c.earlier), 0);
        }
        // umask is changed for the whole process, so it is put back right after the save.
        const mode_t old = umask(c.umask);
        saveBmp(image, file);
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << file;
        EXPECT_EQ(uint64_t(st.st_size), bmpFileSize(4, kResultHeight));
    }
}

// --- Symbolic links ---------------------------------------------------------

TEST_F(BmpWriterTest, ASymbolicLinkIsFollowedToTheFileItNames) {
    const ResultImage image = makeImage(9, kResultHeight);
    fs::create_directory(path("sub"));
    std::ofstream(path("sub/real.bmp")) << "earlier";
    // Four kinds of link: relative, absolute to another link, dangling, and relative to a
    // subfolder. Each save must write through to the target without replacing the link.
    fs::create_symlink("sub/real.bmp", path("link.bmp"));     // relative
    fs::create_symlink(path("link.bmp"), path("chain.bmp"));  // absolute, to a link
    fs::create_symlink("sub/new.bmp", path("dangling.bmp"));  // names a file still to be made
    fs::create_symlink("../link.bmp", path("sub/up.bmp"));    // relative to its own folder

    for (const char* name : {"link.bmp", "chain.bmp", "sub/up.bmp"}) {
        SCOPED_TRACE(name);
        // The target is emptied before each save, so every save's bytes are seen afresh.
        fs::resize_file(path("sub/real.bmp"), 0);
        saveBmp(image, path(name));
        EXPECT_TRUE(fs::is_symlink(path(name)));
        EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
        EXPECT_EQ(readFile(path("sub/real.bmp")).substr(54), expectedPixelRows(image));
    }
    // A dangling link's target is created by the save and the link stays in place.
    saveBmp(image, path("dangling.bmp"));
    EXPECT_TRUE(fs::is_symlink(path("dangling.bmp")));
    EXPECT_EQ(fs::file_size(path("sub/new.bmp")), bmpFileSize(9, kResultHeight));

    // Neither folder may hold anything beyond the links and the files they name, so no temporary
    // is left.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"chain.bmp", "dangling.bmp", "link.bmp", "sub"}));
    std::vector<std::string> sub;
    for (const auto& e : fs::directory_iterator(path("sub"))) {
        sub.push_back(e.path().filename().string());
    }
    std::sort(sub.begin(), sub.end());
    EXPECT_EQ(sub, (std::vector<std::string>{"new.bmp", "real.bmp", "up.bmp"}));
}

TEST_F(BmpWriterTest, ALinkLoopCannotBeCreated) {
    fs::create_symlink("b.bmp", path("a.bmp"));
    fs::create_symlink("a.bmp", path("b.bmp"));
    // Two links naming each other cannot be resolved, and the error names the path as it was
    // given.
    EXPECT_EQ(messageOf([&] { saveBmp(makeImage(1, 1), path("a.bmp")); }),
              "Cannot create file " + path("a.bmp"));
}

// --- Files that cannot be created -------------------------------------------

TEST_F(BmpWriterTest, CannotCreateFileNamesTheChosenPath) {
    fs::create_directory(path("folder"));
    // Folders, missing parents and names ending in a slash all fail the same way.
    const std::string paths[] = {
        path("missing/x.bmp"),  // the folder does not exist
        "/etc/hostname/x.bmp",  // a regular file where a folder should be
        path("folder"),         // a folder
        path("folder/"),       path("new/"),
    };
    for (const std::string& p : paths) {
        try {
            saveBmp(makeImage(2, kResultHeight), p);
            ADD_FAILURE() << p << ": nothing thrown";
        } catch (const EFCreateError& e) {
            // The message repeats the path exactly as passed, trailing slash included.
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + p);
        }
    }
    // No failed attempt leaves a file behind, not even inside the existing folder.
    EXPECT_EQ(entries(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(path("folder")));
}

TEST_F(BmpWriterTest, CannotCreateFileInAFolderThatCannotBeWritten) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes any folder";
    }
    fs::create_directory(path("ro"));
    std::ofstream(path("ro/earlier.bmp")) << "earlier";
    // With the folder read-only, neither a new file nor the replacement of the earlier one may
    // succeed, and the earlier file's bytes must remain as they were.
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    for (const char* name : {"ro/new.bmp", "ro/earlier.bmp"}) {
        EXPECT_EQ(messageOf([&] { saveBmp(makeImage(2, kResultHeight), path(name)); }),
                  "Cannot create file " + path(name));
    }
    EXPECT_EQ(readFile(path("ro/earlier.bmp")), "earlier");
}

// --- Devices and FIFOs: written where they are -------------------------------

TEST_F(BmpWriterTest, AFullDiskIsAStreamWriteError) {
    // A device of our own like /dev/full where we may make one, so the test
    // touches nothing outside its folder.
    std::string full = path("full");
    // Making a character device usually needs privilege; without it the system's /dev/full is used
    // and nothing is made in the folder.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        full = "/dev/full";
    }
    // Both a one-pixel save and a larger one must report the failed write.
    for (const Size s : {Size{1, 1}, Size{200, kResultHeight}}) {
        try {
            saveBmp(makeImage(s.w, s.h), full);
            ADD_FAILURE() << "nothing thrown";
        } catch (const EWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Stream write error");
        }
        struct stat st {};
        // lstat, so the device being swapped for a regular file would show: the save writes into
        // the device where it is.
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still there";
    }
    EXPECT_EQ(entries(),
              full == "/dev/full" ? std::vector<std::string>{} : std::vector<std::string>{"full"});
}

TEST_F(BmpWriterTest, AFifoIsWrittenDirectly) {
    const std::string fifo = path("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader thread must start
    // before saveBmp, and join waits until it has read everything.
    std::thread reader([&] { got = readFile(fifo); });
    const ResultImage image = makeImage(6, kResultHeight);
    saveBmp(image, fifo);
    reader.join();
    ASSERT_EQ(got.size(), bmpFileSize(6, kResultHeight));
    EXPECT_EQ(got.substr(54), expectedPixelRows(image));
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe.bmp"});
}

// --- A failed save ----------------------------------------------------------

// Lets this process write files of at most `bytes` bytes, and a write beyond that
// fail (EFBIG) instead of killing the process.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of ending the
    // process. Only the soft limit changes; ok() reports whether setrlimit took it.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    // The old limit and handler come back when the object leaves scope.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool ok_ = false;
};

TEST_F(BmpWriterTest, AFailedSaveLeavesTheEarlierFileAsItWasAndNoTemporary) {
    const ResultImage image = makeImage(100, kResultHeight);
    const uint64_t size = bmpFileSize(100, kResultHeight);
    // Failing within the header, right after it, inside a row, one byte short.
    for (const rlim_t limit : {rlim_t(0), rlim_t(10), rlim_t(54), rlim_t(1000), rlim_t(size - 1)}) {
        SCOPED_TRACE("writes fail after " + std::to_string(limit) + " bytes");
        const std::string earlier = path("earlier.bmp");
        // The earlier file is written outside the limited scope; its 19 bytes would exceed the
        // limits of 0 and 10.
        std::ofstream(earlier) << "the earlier picture";
        ASSERT_EQ(chmod(earlier.c_str(), 0640), 0);
        std::string message;
        {
            FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.ok());
            message = messageOf([&] { saveBmp(image, earlier); });
            // Replacing an existing file and creating a new one must both fail with the same
            // message.
            message += " / " + messageOf([&] { saveBmp(image, path("new.bmp")); });
        }
        EXPECT_EQ(message, "Stream write error / Stream write error");
        EXPECT_EQ(readFile(earlier), "the earlier picture");
        struct stat st {};
        ASSERT_EQ(stat(earlier.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // new.bmp must not exist after its failed save, and no temporary may be left.
        EXPECT_EQ(entries(), std::vector<std::string>{"earlier.bmp"});
    }
    // And the same save goes through once the disk has room.
    saveBmp(image, path("earlier.bmp"));
    EXPECT_EQ(fs::file_size(path("earlier.bmp")), size);
}

// --- What the format can hold ------------------------------------------------

TEST(BmpSizeLimitTest, TheFormatHoldsFilesUpTo4GiBAndSigned32BitSides) {
    constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
    // (2^32 - 1 - 54) / (4 * 237) = 4530556 columns of the result's height.
    struct Case {
        int64_t w, h;
        bool fits;
    } cases[] = {
        {0, kResultHeight, true},
        {0, 0, true},
        {1, kResultHeight, true},
        {200000, kResultHeight, true},
        {4530556, kResultHeight, true},
        {4530557, kResultHeight, false},
        {1073741810, 1, true},
        {1073741811, 1, false},
        {1, 1073741810, true},
        {1, 1073741811, false},
        {kMax32, 1, false},
        {kMax32 + 1, 0, false},
        {0, kMax32 + 1, false},
        {-1, kResultHeight, false},
        {10, -1, false},
        {kMax32, kMax32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // bmpCanHold answers yes or no, while checkBmpCanHold throws an EWriteError whose message
        // names the limit.
        EXPECT_EQ(bmpCanHold(c.w, c.h), c.fits);
        if (c.fits) {
            EXPECT_LE(bmpFileSize(c.w, c.h), 0xFFFFFFFFu);
            EXPECT_NO_THROW(checkBmpCanHold(c.w, c.h));
        } else {
            try {
                checkBmpCanHold(c.w, c.h);
                ADD_FAILURE() << "nothing thrown";
            } catch (const EWriteError& e) {
                EXPECT_NE(std::string(e.what()).find("too large for a BMP file"), std::string::npos)
                    << e.what();
            }
        }
    }
    // 948 is 4 x 237, the bytes in one column of the result's height.
    EXPECT_EQ(bmpFileSize(4530556, kResultHeight), 54u + 4530556u * 948u);
}

}  // namespace
