// SPDX-License-Identifier: GPL-3.0-or-later
// Variable-rate videos on the timeline, picture by picture: every picture is shown
// at some frame, each frame shows the picture nearest before its end, and a
// frame's time is within half a frame of its picture's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "slitscan/slit_scan.h"
#include "support/fixtures.h"
#include "support/timed.h"
#include "video/display_surface.h"
#include "video/player.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

struct Case {
    std::string name;           // names the file too; its extension picks the container
    std::vector<double> times;  // of pictures 0, 1, ..., ascending
    double rate;                // the timeline's expected frames a second
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<double> evenly(int count, double rate, double from = 0) {
    std::vector<double> t;
    for (int k = 0; k < count; ++k) {
        t.push_back(from + k / rate);
    }
    return t;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        // 25 a second with a pause of 2 seconds after picture 100 (an average of 20).
        std::vector<double> t = evenly(101, 25);
        const std::vector<double> after = evenly(99, 25, 100.0 / 25 + 2 + 1.0 / 25);
        t.insert(t.end(), after.begin(), after.end());
        all.push_back({"pause.mp4", t, 25});
    }
    {
        // A nominal 30 a second, one frame in seven dropped, each time off by up to 2 ms.
        std::mt19937 random(22);
        std::uniform_real_distribution<double> jitter(-0.002, 0.002);
        std::vector<double> t;
        for (int n = 0; int(t.size()) < 300; ++n) {
            if (n % 7 != 6) {
                t.push_back(n / 30.0 + 0.002 + jitter(random));
            }
        }
        all.push_back({"drops-jitter.mp4", t, 30});
    }
    {
        // 15 a second for two seconds, then 30; times in whole milliseconds.
        std::vector<double> t = evenly(30, 15);
        const std::vector<double> after = evenly(60, 30, 2.0);
        t.insert(t.end(), after.begin(), after.end());
        all.push_back({"rate-change.mkv", t, 30});
    }
    {
        // 25 a second with a burst at 50 in the middle: two pictures to a frame at 25.
        std::vector<double> t = evenly(40, 25);
        const std::vector<double> burst = evenly(30, 50, 40 / 25.0);
        const std::vector<double> after = evenly(40, 25, 40 / 25.0 + 30 / 50.0);
        t.insert(t.end(), burst.begin(), burst.end());
        t.insert(t.end(), after.begin(), after.end());
        all.push_back({"burst.mp4", t, 50});
    }
    // 29.97 a second, each time rounded to the millisecond: a constant rate whose
    // pictures stay on their own frames.
    all.push_back({"ntsc.mkv", evenly(90, 30000.0 / 1001), 30000.0 / 1001});
    return all;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
    return n;
}

class VariableRate : public testing::TestWithParam<Case> {};

TEST_P(VariableRate, EveryPictureOnItsOwnFrameAtItsOwnTime) {
    const Case& c = GetParam();
    const std::string path = fixtures::timedVideo("vfr-" + c.name, c.times);
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    const double rate = device.frameRate();
    const int32_t length = device.length();
    const int pictures = int(c.times.size());
    EXPECT_NEAR(rate, c.rate, 1e-6);
    EXPECT_FALSE(device.picturesShareSlots());
    // The containers keep times to a millisecond at worst.
    constexpr double kRounding = 0.0006;
    const double duration = c.times.back() - c.times.front() + 1 / rate;
    EXPECT_LE(length, duration * rate + 1);

    std::vector<bool> seen(std::size_t(pictures), false);
    int32_t previous = -1;
    for (int32_t s = 0; s < length; ++s) {
        ASSERT_EQ(device.seek(s), kDeviceOk);
        const int32_t shown = device.shownPicture();
        ASSERT_GE(shown, 0);
        ASSERT_LT(shown, pictures);
        EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240), shown)
            << "the panel at frame " << s;
        seen[std::size_t(shown)] = true;
        const double end = (s + 0.5) / rate;
        const double at = c.times[std::size_t(shown)] - c.times.front();
        EXPECT_LT(at, end + kRounding) << "frame " << s << " shows a later picture";
        if (shown + 1 < pictures) {
            EXPECT_GE(c.times[std::size_t(shown) + 1] - c.times.front(), end - kRounding)
                << "frame " << s << " passes over picture " << shown + 1;
        }
        if (shown != previous) {
            EXPECT_LE(std::abs(s / rate - at), 0.5 / rate + kRounding)
                << "picture " << shown << " at frame " << s;
        }
        previous = shown;
    }
    const int appear = int(std::count(seen.begin(), seen.end(), true));
    EXPECT_EQ(appear, pictures) << appear << " of " << pictures << " pictures appear";
}

INSTANTIATE_TEST_SUITE_P(Timed, VariableRate, testing::ValuesIn(cases()), caseName);

// A capture of the paused file: the strips over the pause are repeats of the last
// picture before it, and each new picture's strip carries a time within half a
// frame of the picture's own.
TEST(VariableRateCapture, RepeatsOverThePauseAndThePicturesOwnTimes) {
    const Case c = cases().front();
    ASSERT_EQ(c.name, "pause.mp4");
    DisplaySurface panel(320, 240);
    Player player;
    player.device().setDisplay(&panel);
    player.fileName = fixtures::timedVideo("vfr-" + c.name, c.times);
    player.open();
    CaptureOptions o;
    o.width = 1;
    const auto result = captureFromPanel(player, panel, o);
    const StripRecord& record = result->record();
    ASSERT_DOUBLE_EQ(record.frameRate, 25);
    ASSERT_EQ(record.strips.size(), std::size_t(player.length()));
    const int stride = int(result->row(1) - result->row(0));
    int32_t last = 0;  // on show before the first step
    int repeats = 0;
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        const StripFrame& strip = record.strips[i];
        const int shown = fixtures::identifyColumn(result->row(0), stride, int(i), 0, 240);
        ASSERT_GE(shown, 0) << "strip " << i;
        EXPECT_EQ(strip.repeat, shown == last) << "strip " << i;
        if (!strip.repeat) {
            EXPECT_NEAR(record.seconds(strip.frame), c.times[std::size_t(shown)], 0.5 / 25 + 1e-3)
                << "strip " << i;
        }
        repeats += strip.repeat;
        last = shown;
    }
    // The pause of two seconds, fifty frames at 25 a second, and the last step, which
    // as in every run shows the last frame again.
    EXPECT_EQ(repeats, 50 + 1);
}

// Pictures closer together than the finest timeline allows keep the nominal rate's
// timeline, and the device says that some of them share a frame.
TEST(VariableRateLimit, PicturesTooCloseShareAFrameAndSaySo) {
    std::vector<double> t = evenly(50, 25);
    t.insert(t.begin() + 20, t[19] + 0.001);
    const std::string path = fixtures::timedVideo("vfr-too-close.mp4", t);
    VideoDevice device;
    device.open(path);
    EXPECT_TRUE(device.picturesShareSlots());
    EXPECT_LE(device.length(), int32_t(t.size()));
    EXPECT_GE(device.length(), 49);
    // A constant-rate file says nothing of the kind.
    device.open(fixtures::timedVideo("vfr-constant.mp4", evenly(30, 25)));
    EXPECT_FALSE(device.picturesShareSlots());
    EXPECT_EQ(device.length(), 30);
    EXPECT_DOUBLE_EQ(device.frameRate(), 25);
}

}  // namespace
