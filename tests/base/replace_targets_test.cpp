// SPDX-License-Identifier: GPL-3.0-or-later
// Which targets a save may write, and how saves of one name at once share it: a
// link another user planted in a shared folder is not followed, a pipe named as a
// descriptor is written as a FIFO is, and a finished temporary is never taken for
// a killed save's while its own save still holds it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"
#include "base/fs/write_all.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"

using namespace lumirack;
namespace fs = std::filesystem;
using fixtures::messageOf;
using fixtures::readFile;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

void writeText(int fd, const std::string& text) {
    ASSERT_TRUE(writeFully(fd, text.data(), text.size()));
}

// The reason a save gives, or "(saved)".
std::string reasonOf(const std::string& path, const std::string& text) {
    try {
        replaceFile(path, [&](int fd) { writeText(fd, text); });
    } catch (const EFCreateError& e) {
        return e.reason();
    }
    return "(saved)";
}

struct LinkCase {
    const char* name;
    mode_t folderMode;
    bool folderOwnedByOther;
    bool linkOwnedByOther;
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedLink : public testing::TestWithParam<LinkCase> {};

// The kernel's rule for links in sticky folders that everyone may write to (such
// as /tmp): followed only when the link is the follower's or the folder owner's.
TEST_P(PlantedLink, IsFollowedOnlyWhereTheKernelWouldFollowIt) {
    const LinkCase& c = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    const fixtures::TempFolder dir("planted");
    const std::string shared = dir.path("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    if (c.folderOwnedByOther) {
        ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherUser), 0);
    }
    const std::string victim = dir.path("victim");
    std::ofstream(victim) << "the victim's own";
    const std::string link = shared + "/result.bmp";
    fs::create_symlink(victim, link);
    if (c.linkOwnedByOther) {
        ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    }

    const std::string reason = reasonOf(link, "new content");
    if (c.followed) {
        EXPECT_EQ(reason, "(saved)");
        EXPECT_EQ(readFile(victim), "new content");
    } else {
        EXPECT_EQ(reason, "Permission denied");
        EXPECT_EQ(readFile(victim), "the victim's own");
        EXPECT_EQ(dir.entries("shared"), std::vector<std::string>{"result.bmp"});
    }
    EXPECT_TRUE(fs::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlantedLink,
    testing::Values(LinkCase{"AnotherUsersLinkInASharedStickyFolder", 01777, false, true, false},
                    LinkCase{"OwnLinkInASharedStickyFolder", 01777, false, false, true},
                    LinkCase{"TheFolderOwnersLink", 01777, true, true, true},
                    LinkCase{"AnotherUsersLinkInASharedFolderNotSticky", 0777, false, true, true},
                    LinkCase{"AnotherUsersLinkInAStickyFolderNotShared", 01755, false, true, true}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// /dev/stdout and /dev/fd/N lead to a pipe through links whose text ("pipe:[…]")
// is no path: the pipe itself is written.
TEST(PipeByName, IsWrittenAsAFifoIs) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string got;
    std::thread reader([&] {
        char buf[256];
        ssize_t n;
        while ((n = ::read(ends[0], buf, sizeof buf)) > 0) {
            got.append(buf, std::size_t(n));
        }
    });
    const std::string name = "/dev/fd/" + std::to_string(ends[1]);
    EXPECT_EQ(messageOf([&] { replaceFile(name, [](int fd) { writeText(fd, "through"); }); }),
              "(nothing thrown)");
    {
        FileReplacement file(name);
        EXPECT_TRUE(file.direct());
        writeText(file.fd(), " a pipe");
        file.commit();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got, "through a pipe");
}

// A finished temporary waiting in its group for the others is still its save's:
// a second save of the same name, clearing what killed saves left, must not take
// it for one of theirs. Both saves succeed, the later one's file stays.
TEST(SavesOfOneName, AFinishedTemporaryIsNotTakenForAKilledSavesOne) {
    const fixtures::TempFolder dir("one-name");
    const std::string target = dir.path("result.bmp");
    const std::string other = dir.path("result.csv");
    ReplaceGroup first;
    FileReplacement image(target);
    writeText(image.fd(), "first image");
    first.add(image);  // complete, waiting for the group's commit
    first.add(other, [](int fd) { writeText(fd, "first csv"); });

    EXPECT_EQ(reasonOf(target, "second image"), "(saved)");
    EXPECT_EQ(messageOf([&] { first.commit(); }), "(nothing thrown)");
    EXPECT_EQ(readFile(target), "first image");
    EXPECT_EQ(readFile(other), "first csv");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"result.bmp", "result.csv"}));
}

// The reason travels with the failure, for the scanner to print.
TEST(CannotCreate, CarriesTheSystemsReason) {
    const fixtures::TempFolder dir("reasons");
    fs::create_directory(dir.path("folder"));
    std::ofstream(dir.path("file")) << "x";
    struct Row {
        std::string path;
        std::string reason;
    } rows[] = {
        {dir.path("folder"), "Is a directory"},
        {dir.path("missing/x.bmp"), "No such file or directory"},
        {dir.path("file/x.bmp"), "Not a directory"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(reasonOf(row.path, "content"), row.reason) << row.path;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"file", "folder"}));
}

}  // namespace
