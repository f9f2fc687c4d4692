// SPDX-License-Identifier: GPL-3.0-or-later
// What a save leaves on disk, for every format the program writes: a new file's
// mode and a replaced one's, links followed, devices and FIFOs written where they
// are, and after a failure or a kill the earlier file intact and no temporary left
// that the next save would not clear.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"
#include "base/fs/write_all.h"
#include "base/panel_size.h"
#include "output/bmp/bmp_writer.h"
#include "output/png/png_writer.h"
#include "output/tiff/tiff_writer.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"

using namespace lumirack;
namespace fs = std::filesystem;
using fixtures::FileSizeLimit;
using fixtures::messageOf;
using fixtures::readFile;

namespace {

struct Format {
    const char* name;
    std::function<void(const ResultImage&, const std::string&)> save;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

class ReplaceFileTest : public testing::TestWithParam<Format> {
protected:
    void save(const ResultImage& image, const std::string& path) { GetParam().save(image, path); }
    std::string path(const std::string& name) const { return folder_.path(name); }
    std::vector<std::string> entries(const std::string& sub = "") const {
        return folder_.entries(sub);
    }
    // The bytes the format makes of the image, saved where nothing else is.
    std::string bytesOf(const ResultImage& image) {
        const fixtures::TempFolder elsewhere("reference");
        save(image, elsewhere.path("reference"));
        return readFile(elsewhere.path("reference"));
    }

    fixtures::TempFolder folder_{"replace"};
};

constexpr int32_t kHeight = kStripHeight;

TEST_P(ReplaceFileTest, ANewFileGetsTheUmaskModeAndAReplacedOneKeepsItsMode) {
    const ResultImage image = fixtures::patternImage(4, kHeight);
    const std::string want = bytesOf(image);
    struct Case {
        mode_t umask;
        mode_t earlier;  // 0: no earlier file
        mode_t want;
    } cases[] = {
        {022, 0, 0644}, {077, 0, 0600}, {022, 0600, 0600}, {077, 0664, 0664}, {022, 0751, 0751}};
    int n = 0;
    for (const Case& c : cases) {
        // Appended rather than "m" + ..., which GCC 12 mistakes for an overlapping copy.
        std::string name = "m";
        name += std::to_string(n++);
        const std::string file = path(name);
        if (c.earlier) {
            std::ofstream(file) << "earlier";
            ASSERT_EQ(chmod(file.c_str(), c.earlier), 0);
        }
        const mode_t old = umask(c.umask);
        save(image, file);
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << file;
        EXPECT_TRUE(readFile(file) == want) << file;
    }
}

TEST_P(ReplaceFileTest, ASymbolicLinkIsFollowedToTheFileItNames) {
    const ResultImage image = fixtures::patternImage(9, kHeight);
    const std::string want = bytesOf(image);
    fs::create_directory(path("sub"));
    std::ofstream(path("sub/real")) << "earlier";
    fs::create_symlink("sub/real", path("link"));     // relative
    fs::create_symlink(path("link"), path("chain"));  // absolute, to a link
    fs::create_symlink("sub/new", path("dangling"));  // names a file still to be made
    fs::create_symlink("../link", path("sub/up"));    // relative to its own folder

    for (const char* name : {"link", "chain", "sub/up"}) {
        SCOPED_TRACE(name);
        fs::resize_file(path("sub/real"), 0);
        save(image, path(name));
        EXPECT_TRUE(fs::is_symlink(path(name)));
        EXPECT_TRUE(fs::is_symlink(path("link")));
        EXPECT_TRUE(readFile(path("sub/real")) == want);
    }
    save(image, path("dangling"));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_TRUE(readFile(path("sub/new")) == want);

    EXPECT_EQ(entries(), (std::vector<std::string>{"chain", "dangling", "link", "sub"}));
    EXPECT_EQ(entries("sub"), (std::vector<std::string>{"new", "real", "up"}));
}

TEST_P(ReplaceFileTest, ALinkLoopCannotBeCreated) {
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    EXPECT_EQ(messageOf([&] { save(fixtures::patternImage(1, 1), path("a")); }),
              "Cannot create file " + path("a"));
}

TEST_P(ReplaceFileTest, CannotCreateFileNamesTheChosenPath) {
    fs::create_directory(path("folder"));
    const std::string paths[] = {
        path("missing/x"),  // the folder does not exist
        "/etc/hostname/x",  // a regular file where a folder should be
        path("folder"),     // a folder
        path("folder/"),   path("new/"),
    };
    for (const std::string& p : paths) {
        EXPECT_EQ(messageOf([&] { save(fixtures::patternImage(2, kHeight), p); }),
                  "Cannot create file " + p);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(path("folder")));
}

// What `body` returns, run in a child process as an unprivileged user (root
// writes any folder, so the test drops its privileges first).
std::string asUnprivileged(const std::function<std::string()>& body) {
    int out[2];
    if (pipe(out) != 0) {
        return "(no pipe)";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        constexpr uid_t kNobody = 65534;
        const std::string said = setgid(kNobody) == 0 && setuid(kNobody) == 0
                                     ? body()
                                     : std::string("(cannot become an unprivileged user)");
        [[maybe_unused]] ssize_t n = write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        said.append(buf, std::size_t(n));
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return said;
}

TEST_P(ReplaceFileTest, CannotCreateFileInAFolderThatCannotBeWritten) {
    fs::create_directory(path("ro"));
    std::ofstream(path("ro/earlier")) << "earlier";
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    const auto saveBoth = [&] {
        std::string said;
        for (const char* name : {"ro/new", "ro/earlier"}) {
            said += messageOf([&] { save(fixtures::patternImage(2, kHeight), path(name)); }) + "\n";
        }
        return said;
    };
    const std::string want = "Cannot create file " + path("ro/new") + "\nCannot create file " +
                             path("ro/earlier") + "\n";
    if (geteuid() == 0) {
        // The way in stays open to everyone; only "ro" itself is closed.
        ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
        EXPECT_EQ(asUnprivileged(saveBoth), want);
    } else {
        EXPECT_EQ(saveBoth(), want);
    }
    EXPECT_EQ(readFile(path("ro/earlier")), "earlier");
    EXPECT_EQ(entries("ro"), std::vector<std::string>{"earlier"});
}

TEST_P(ReplaceFileTest, AFullDiskIsAStreamWriteError) {
    // A device of our own like /dev/full where we may make one, so the test
    // touches nothing outside its folder.
    std::string full = path("full");
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        full = "/dev/full";
    }
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{200, kHeight}}) {
        EXPECT_EQ(messageOf([&] { save(fixtures::patternImage(w, h), full); }),
                  "Stream write error");
        struct stat st {};
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still there";
    }
    EXPECT_EQ(entries(),
              full == "/dev/full" ? std::vector<std::string>{} : std::vector<std::string>{"full"});
}

TEST_P(ReplaceFileTest, AFifoIsWrittenDirectly) {
    const ResultImage image = fixtures::patternImage(6, kHeight);
    const std::string want = bytesOf(image);
    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = readFile(fifo); });
    save(image, fifo);
    reader.join();
    EXPECT_TRUE(got == want);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
}

TEST_P(ReplaceFileTest, AFailedSaveLeavesTheEarlierFileAsItWasAndNoTemporary) {
    const ResultImage image = fixtures::patternImage(100, kHeight);
    const rlim_t size = bytesOf(image).size();
    // Failing at once, within the first bytes, part-way, one byte short.
    for (const rlim_t limit :
         {rlim_t(0), rlim_t(10), rlim_t(54), rlim_t(1000), size / 2, size - 1}) {
        SCOPED_TRACE("writes fail after " + std::to_string(limit) + " bytes");
        const std::string earlier = path("earlier");
        std::ofstream(earlier) << "the earlier picture";
        ASSERT_EQ(chmod(earlier.c_str(), 0640), 0);
        std::string message;
        {
            FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.ok());
            message = messageOf([&] { save(image, earlier); });
            message += " / " + messageOf([&] { save(image, path("new")); });
        }
        EXPECT_EQ(message, "Stream write error / Stream write error");
        EXPECT_EQ(readFile(earlier), "the earlier picture");
        struct stat st {};
        ASSERT_EQ(stat(earlier.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entries(), std::vector<std::string>{"earlier"});
    }
    // And the same save goes through once the disk has room.
    save(image, path("earlier"));
    EXPECT_EQ(fs::file_size(path("earlier")), size);
}

// Runs `body` in a child process and returns how it ended (waitpid's status).
int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".lumirack-";
    return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

TEST_P(ReplaceFileTest, ASaveKilledPartWayLeavesTheEarlierFileAndTheNextSaveClearsUp) {
    const ResultImage image = fixtures::patternImage(100, kHeight);
    const std::string earlier = path("earlier");
    std::ofstream(earlier) << "the earlier picture";
    // The kernel kills the saving process when it writes past the size limit.
    const int status = inChild([&] {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        rlimit l{};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &l);
        signal(SIGXFSZ, SIG_DFL);
        save(image, earlier);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(readFile(earlier), "the earlier picture");
    std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(isTemporaryOf(left[0], "earlier")) << left[0];

    // Beside it: a save of the same target still running (it holds its lock), the
    // temporaries of another target, and names that only look like ours.
    const std::string running = path(".earlier.lumirack-Run123");
    const std::string others[] = {path(".other.lumirack-abcdef"), path(".earlier.lumirack-abc"),
                                  path(".earlier.lumirack-abcdefg"),
                                  path("earlier.lumirack-abcdef"),
                                  path(".earlier.lumirack-ab.def")};
    for (const std::string& p : others) {
        std::ofstream(p) << "not a stale temporary of this target";
    }
    fs::create_directory(path(".earlier.lumirack-folder"));
    fs::create_symlink("earlier", path(".earlier.lumirack-Link12"));
    std::ofstream(running) << "still being written";
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(running.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        char c = 0;
        [[maybe_unused]] ssize_t n = write(locked[1], &c, 1);
        n = read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(locked[0], &c, 1), 1);

    save(image, earlier);

    const char go = 0;
    EXPECT_EQ(write(release[1], &go, 1), 1);
    int holderStatus = 0;
    waitpid(holder, &holderStatus, 0);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) {
        close(fd);
    }

    EXPECT_TRUE(readFile(earlier) == bytesOf(image));
    EXPECT_FALSE(fs::exists(path(left[0]))) << "the killed save's temporary stays";
    EXPECT_TRUE(fs::exists(running)) << "a running save's temporary was removed";
    for (const std::string& p : others) {
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    EXPECT_TRUE(fs::is_directory(path(".earlier.lumirack-folder")));
    EXPECT_TRUE(fs::is_symlink(path(".earlier.lumirack-Link12")));
}

// The form for a file written during a long run: the earlier file stays until the
// commit, a replacement dropped before it leaves nothing, and scratch files are
// never seen in the folder.
TEST(FileReplacement, TheEarlierFileStaysUntilTheCommitAndScratchFilesAreNeverListed) {
    const fixtures::TempFolder folder("replacement");
    const std::string earlier = folder.path("earlier");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        std::ofstream(earlier) << "the earlier picture";
        {
            FileReplacement file(earlier);
            EXPECT_FALSE(file.direct());
            ASSERT_TRUE(writeFully(file.fd(), "the new one", 11));
            const int scratch = file.openScratch();
            ASSERT_GE(scratch, 0);
            ASSERT_TRUE(writeFully(scratch, "scratch", 7));
            char back[7] = {};
            EXPECT_EQ(pread(scratch, back, sizeof back, 0), 7);
            EXPECT_EQ(std::string(back, 7), "scratch");
            const std::vector<std::string> during = folder.entries();
            ASSERT_EQ(during.size(), 2u);
            EXPECT_TRUE(isTemporaryOf(during[0], "earlier")) << during[0];
            EXPECT_EQ(readFile(earlier), "the earlier picture");
            close(scratch);
            if (commit) {
                file.commit();
            }
        }
        EXPECT_EQ(readFile(earlier), commit ? "the new one" : "the earlier picture");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"earlier"});
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplaceFileTest,
                         testing::Values(Format{"Bmp", saveBmp}, Format{"Png", scan::savePng},
                                         Format{"Tiff", scan::saveTiff}),
                         [](const auto& info) { return std::string(info.param.name); });

// Several files put in place together: a failure of any, in its writing or in the
// renames at the end, leaves every one of them as it was and no temporary behind.
std::function<void(int)> writing(const std::string& text) {
    return [text](int fd) {
        if (!writeFully(fd, text.data(), text.size())) {
            throw EWriteError("Stream write error");
        }
    };
}

struct GroupFault {
    const char* name;
    bool earlierFiles;  // "a" and "b" there before the group
    // Breaks the group's second file: while it is added (its content written) or
    // between the adds and the commit. Returns the message the group ends with.
    std::function<std::string(ReplaceGroup&, const fixtures::TempFolder&)> fault;
};

void PrintTo(const GroupFault& f, std::ostream* os) {
    *os << f.name;
}

class ReplaceGroupTest : public testing::TestWithParam<GroupFault> {};

TEST_P(ReplaceGroupTest, AFailureOfEitherFileLeavesBothAsTheyWere) {
    const fixtures::TempFolder folder("group");
    if (GetParam().earlierFiles) {
        std::ofstream(folder.path("a")) << "earlier a";
        std::ofstream(folder.path("b")) << "earlier b";
    }
    const std::vector<std::string> before = folder.entries();
    std::string message;
    {
        ReplaceGroup group;
        group.add(folder.path("a"), writing("new a, long enough to be seen"));
        message = GetParam().fault(group, folder);
    }
    EXPECT_NE(message, "(nothing thrown)");
    if (GetParam().earlierFiles) {
        EXPECT_EQ(readFile(folder.path("a")), "earlier a");
        if (fs::is_regular_file(folder.path("b"))) {
            EXPECT_EQ(readFile(folder.path("b")), "earlier b");
        }
    }
    std::vector<std::string> after = folder.entries();
    std::erase(after, "b");  // the fault's own doing where it made b a folder
    std::vector<std::string> want = before;
    std::erase(want, "b");
    EXPECT_EQ(after, want);
}

TEST(ReplaceGroupDone, BothFilesArePutInPlaceOnlyAtTheCommit) {
    const fixtures::TempFolder folder("group-done");
    std::ofstream(folder.path("a")) << "earlier a";
    ReplaceGroup group;
    group.add(folder.path("a"), writing("new a"));
    group.add(folder.path("b"), writing("new b"));
    EXPECT_EQ(readFile(folder.path("a")), "earlier a") << "nothing in place before the commit";
    group.commit();
    EXPECT_EQ(readFile(folder.path("a")), "new a");
    EXPECT_EQ(readFile(folder.path("b")), "new b");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a", "b"}));
}

// A file written during a long run (a TIFF) joins the group of its time axis: it
// goes in place with the group's commit, even after its own object has gone, and
// not at all when another file of the group fails.
TEST(ReplaceGroupDone, AFileWrittenDuringTheRunLandsWithTheOthersOrNotAtAll) {
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails ? "the second file fails" : "both are written");
        const fixtures::TempFolder folder("group-long");
        std::ofstream(folder.path("picture")) << "earlier picture";
        std::string message = "(nothing thrown)";
        {
            ReplaceGroup group;
            {
                FileReplacement picture(folder.path("picture"));
                ASSERT_TRUE(writeFully(picture.fd(), "new picture", 11));
                group.add(picture);
            }
            EXPECT_EQ(readFile(folder.path("picture")), "earlier picture");
            if (secondFails) {
                // Its rename, after the picture's, meets a folder: the picture's is undone.
                message = messageOf([&] {
                    group.add(folder.path("axis"), writing("new axis"));
                    fs::create_directory(folder.path("axis"));
                    std::ofstream(folder.path("axis/inside")) << "x";
                    group.commit();
                });
            } else {
                group.add(folder.path("axis"), writing("new axis"));
                group.commit();
            }
        }
        if (secondFails) {
            EXPECT_NE(message, "(nothing thrown)");
            EXPECT_EQ(readFile(folder.path("picture")), "earlier picture");
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"axis", "picture"}));
        } else {
            EXPECT_EQ(readFile(folder.path("picture")), "new picture");
            EXPECT_EQ(readFile(folder.path("axis")), "new axis");
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"axis", "picture"}));
        }
    }
}

std::string addAndCommit(ReplaceGroup& group, const std::string& path, const std::string& text) {
    return messageOf([&] {
        group.add(path, writing(text));
        group.commit();
    });
}

std::string overTheSizeLimit(ReplaceGroup& group, const fixtures::TempFolder& folder) {
    FileSizeLimit limited(16);
    EXPECT_TRUE(limited.ok());
    return addAndCommit(group, folder.path("b"), std::string(100, 'b'));
}

std::string onAFullDevice(ReplaceGroup& group, const fixtures::TempFolder& folder) {
    std::string full = folder.path("full");
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        full = "/dev/full";
    }
    const std::string message = addAndCommit(group, full, "b");
    ::unlink(folder.path("full").c_str());
    return message;
}

std::string inAMissingFolder(ReplaceGroup& group, const fixtures::TempFolder& folder) {
    return addAndCommit(group, folder.path("none/b"), "b");
}

// The second rename fails (its target has become a folder that is not empty): the
// first one is undone.
std::string whenItsRenameFails(ReplaceGroup& group, const fixtures::TempFolder& folder) {
    return messageOf([&] {
        group.add(folder.path("b"), writing("new b"));
        fs::remove(folder.path("b"));
        fs::create_directory(folder.path("b"));
        std::ofstream(folder.path("b/inside")) << "x";
        group.commit();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplaceGroupTest,
    testing::Values(GroupFault{"NewFilesOverTheSizeLimit", false, overTheSizeLimit},
                    GroupFault{"EarlierFilesOverTheSizeLimit", true, overTheSizeLimit},
                    GroupFault{"OnAFullDevice", true, onAFullDevice},
                    GroupFault{"InAMissingFolder", true, inAMissingFolder},
                    GroupFault{"NewFilesWhenARenameFails", false, whenItsRenameFails},
                    GroupFault{"EarlierFilesWhenARenameFails", true, whenItsRenameFails}),
    [](const testing::TestParamInfo<GroupFault>& info) { return std::string(info.param.name); });

}  // namespace
