// SPDX-License-Identifier: GPL-3.0-or-later
// Files damaged as bad cards and interrupted copies damage them, made from the
// test videos: each opens with a clear error or steps to its end, never crashing
// and never hanging. Each case runs in a child process with a generous alarm, so
// that a hang fails its case instead of stalling the suite.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>

#include "base/errors.h"
#include "support/damage.h"
#include "support/damage_cases.h"
#include "support/fixtures.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

// Far beyond a normal run (well under a second per case), sanitizers included.
constexpr unsigned kHangSeconds = 120;

using fixtures::DamageCase;
using Case = DamageCase;

std::vector<Case> cases() {
    return fixtures::damageCases();
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// What the child saw.
struct Outcome {
    bool exited = false;
    int signal = 0;
    std::string report;
};

// Runs `body` in a child process; its report comes back through a pipe.
Outcome inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(kHangSeconds);
        const std::string report = body();
        const ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == ssize_t(report.size()) ? 0 : 3);
    }
    close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) {
        report.append(buf, std::size_t(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0, report};
}

// Opens the file and steps through every position as a capture does. Reports
// "error <message>", or "open <length> <failed steps> <wrong frames>".
std::string stepThrough(const std::string& path) {
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    try {
        device.open(path);
    } catch (const EMCIDeviceError& e) {
        return std::string("error ") + e.what();
    }
    int failed = 0;
    int wrong = 0;
    for (int32_t p = 1; p <= device.length(); ++p) {
        const int got = device.seek(p);
        failed += got == kDeviceDecodeFailed;
        if (got != kDeviceOk && got != kDeviceDecodeFailed) {
            return "bad code " + std::to_string(got);
        }
        const int shown = fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240);
        wrong += shown != std::min(p, device.length() - 1);
    }
    // And back, in jumps, as the back button does.
    for (int32_t p = device.length(); p >= 0; p -= 7) {
        device.seek(p);
    }
    std::ostringstream out;
    out << "open " << device.length() << " " << failed << " " << wrong;
    return out.str();
}

class DamagedFile : public testing::TestWithParam<Case> {};

TEST_P(DamagedFile, OpensWithAClearErrorOrStepsToTheEnd) {
    const Case& c = GetParam();
    const std::string base = fixtures::makeVideo(c.base);
    const std::string path = fixtures::writeFile("damaged-" + c.name + base.substr(base.rfind('.')),
                                                 c.damage(fixtures::readFile(base)));
    const Outcome o = inChild([&] { return stepThrough(path); });
    ASSERT_NE(o.signal, SIGALRM) << "hangs";
    ASSERT_TRUE(o.exited) << "crashed with signal " << o.signal;
    std::istringstream in(o.report);
    std::string kind;
    in >> kind;
    if (kind == "error") {
        const std::string message = o.report.substr(6);
        EXPECT_EQ(c.length, -1) << "fails to open: " << message;
        // One of the open messages, naming the file.
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(message.back(), '.') << message;
        return;
    }
    ASSERT_EQ(kind, "open") << o.report;
    int32_t length = 0;
    int failed = 0, wrong = 0;
    in >> length >> failed >> wrong;
    // Damage never makes the timeline longer than the file can hold.
    EXPECT_GT(length, 0);
    EXPECT_LE(length, c.base.frames + c.base.frames / 10) << o.report;
    if (c.base.name.ends_with(".avi")) {
        // An AVI's frames are its chunks, one per source frame in these files.
        EXPECT_LE(length, c.base.frames + c.addedChunks) << o.report;
    }
    if (c.length >= 0) {
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, testing::ValuesIn(cases()), caseName);

// One intra-coded picture zeroed: the step onto it fails and leaves the picture
// before it on show; the pictures around it are exact.
TEST(DamagedPicture, TheLastGoodPictureStaysOnShow) {
    const std::string base = fixtures::makeVideo(fixtures::damageMjpegAvi());
    const std::string path = fixtures::writeFile(
        "damaged-one-picture.avi", fixtures::zeroVideoChunk(fixtures::readFile(base), 20));
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    ASSERT_EQ(device.length(), 60);
    const auto shown = [&] { return fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first time" : "again, from what was learned");
        ASSERT_EQ(device.seek(19), kDeviceOk);
        EXPECT_EQ(shown(), 19);
        EXPECT_EQ(device.seek(20), kDeviceDecodeFailed);
        EXPECT_EQ(device.position(), 20);
        EXPECT_EQ(shown(), 19);
        EXPECT_EQ(device.shownPicture(), 19);
        ASSERT_EQ(device.seek(21), kDeviceOk);
        EXPECT_EQ(shown(), 21);
        EXPECT_EQ(device.shownPicture(), 21);
    }
    // Jumping onto it from elsewhere fails the same way.
    ASSERT_EQ(device.seek(40), kDeviceOk);
    EXPECT_EQ(device.seek(20), kDeviceDecodeFailed);
    EXPECT_EQ(shown(), 40);
}

}  // namespace

namespace {

// A step that leaves the same picture on show (a picture that cannot be had, an
// empty chunk) draws nothing: the panel already shows it.
TEST(DamagedPicture, AStepToTheSamePictureDrawsNothing) {
    const std::string base = fixtures::makeVideo(fixtures::damageMjpegAvi());
    const std::string damaged = fixtures::writeFile(
        "damaged-one-picture.avi", fixtures::zeroVideoChunk(fixtures::readFile(base), 20));
    const std::string gaps =
        fixtures::makeVideo({"draws-gaps.avi",
                             320,
                             240,
                             30,
                             "25",
                             {"-c:v", "mjpeg", "-q:v", "4", "-fps_mode", "passthrough"},
                             "select='not(mod(n\\,5))'"});
    for (const std::string& path : {damaged, gaps}) {
        DisplaySurface panel(320, 240);
        int draws = 0;
        panel.setChangedHandler([&draws] { ++draws; });
        VideoDevice device;
        device.setDisplay(&panel);
        device.open(path);
        int changes = 0;
        for (int32_t p = 1; p <= 25; ++p) {
            const int32_t before = device.shownPicture();
            const int drawsBefore = draws;
            device.seek(p);
            const bool changed = device.shownPicture() != before;
            changes += changed;
            EXPECT_EQ(draws - drawsBefore, changed ? 1 : 0) << path << " at " << p;
        }
        EXPECT_LT(changes, 25) << path << " has repeats";
    }
}

}  // namespace
