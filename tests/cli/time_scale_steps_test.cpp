// SPDX-License-Identifier: GPL-3.0-or-later
// The time scale's steps over runs from a second to two hours: the label step the
// rule gives (hundredths for fast wide strips, hours for a film in a few hundred
// strips), the decimals it needs, and labels that stand apart and never run into
// one another, in both axes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/time_scale.h"

namespace {

using lumirack::ResultImage;
using lumirack::SlitAxis;
using lumirack::StripRecord;
using lumirack::scan::TimeScale;
using lumirack::scan::TimeTick;

struct StepsCase {
    const char* name;
    double rate;  // the timeline's frames a second
    int width;    // pixels a strip along the time axis
    int strips;   // strip i shows frame i * every
    int every;
    double zero;  // seconds
    bool rows;
    // Worked out by hand from the rule: labels at least 80 px apart (and wider
    // than their text), from 1, 2, 5 x powers of ten, 15 s, 30 s, 1, 5, 10, 15,
    // 30 min, 1 h.
    long long label;  // hundredths
    int decimals;
    std::vector<std::string> firstLabels;
    std::string lastLabel;
    std::size_t labels;
};

void PrintTo(const StepsCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kAcross = 8;  // the strips' extent across the axis in these images

bool inked(uint32_t pixel) {
    return ((pixel >> 8) & 0xFF) < 160;
}

class ScaleSteps : public testing::TestWithParam<StepsCase> {};

TEST_P(ScaleSteps, LabelsAtTheRulesStepWithTheirDecimalsApartFromEachOther) {
    const StepsCase& c = GetParam();
    StripRecord record;
    record.frameRate = c.rate;
    record.stripWidth = c.width;
    for (int i = 0; i < c.strips; ++i) {
        record.strips.push_back({i * c.every, false});
    }
    const SlitAxis axis = c.rows ? SlitAxis::Rows : SlitAxis::Columns;
    const TimeScale scale;
    const lumirack::scan::ScaleSteps steps = scale.steps(axis, record, c.zero);
    ASSERT_EQ(steps.label, c.label);
    ASSERT_EQ(lumirack::scan::labelDecimals(steps.label), c.decimals);
    EXPECT_EQ(steps.label % steps.tick, 0);

    std::vector<std::string> labels;
    for (const TimeTick& t : lumirack::scan::timeTicks(record, c.zero, steps)) {
        if (t.kind == TimeTick::Label) {
            labels.push_back(lumirack::scan::timeLabel(t.hundredths, c.decimals));
        }
    }
    ASSERT_EQ(labels.size(), c.labels);
    for (std::size_t i = 0; i < c.firstLabels.size(); ++i) {
        EXPECT_EQ(labels[i], c.firstLabels[i]) << "label " << i;
    }
    EXPECT_EQ(labels.back(), c.lastLabel);

    // Drawn: the label ticks (the longest) at least 80 px apart, every tick at least
    // 4, and beyond the ticks one patch of ink per label, none touching the next.
    const double last = record.seconds(record.strips.back().frame) - c.zero;
    const int band = scale.band(axis, record.seconds(0) - c.zero, last);
    const int along = c.width * c.strips;
    ResultImage image(c.rows ? kAcross + band : along, c.rows ? along : kAcross + band);
    scale.draw(image, axis, kAcross, record, c.zero);
    const auto at = [&](int t, int d) {
        return c.rows ? image.row(t)[kAcross + d] : image.row(kAcross + d)[t];
    };
    std::vector<int> ticks, labelTicks;
    int longest = 0;
    for (int t = 0; t < along; ++t) {
        int d = 0;
        while (d < band && inked(at(t, d))) {
            ++d;
        }
        if (d > 0) {
            ticks.push_back(t);
        }
        longest = std::max(longest, d);
    }
    for (int t = 0; t < along; ++t) {
        if (inked(at(t, longest - 1)) && !inked(at(t, longest))) {
            labelTicks.push_back(t);
        }
    }
    ASSERT_EQ(labelTicks.size(), c.labels);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 4) << "ticks at " << ticks[i - 1];
    }
    for (std::size_t i = 1; i < labelTicks.size(); ++i) {
        EXPECT_GE(labelTicks[i] - labelTicks[i - 1], 80) << "labels at " << labelTicks[i - 1];
    }
    // Patches of label ink along the axis, split where a few blank lines pass.
    std::vector<std::pair<int, int>> patches;
    int blank = 1 << 20;
    for (int t = 0; t < along; ++t) {
        bool ink = false;
        for (int d = longest + 1; d < band; ++d) {
            ink = ink || inked(at(t, d));
        }
        if (!ink) {
            ++blank;
            continue;
        }
        if (blank > 4 || patches.empty()) {
            patches.push_back({t, t});
        } else {
            patches.back().second = t;
        }
        blank = 0;
    }
    ASSERT_EQ(patches.size(), c.labels) << "labels run into each other";
    // Each over its tick; beside the rows, a line's blank top may lie over it.
    const int slack = c.rows ? 6 : 1;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        EXPECT_LE(patches[i].first, labelTicks[i] + slack) << "label " << i;
        EXPECT_GE(patches[i].second, labelTicks[i] - slack) << "label " << i;
    }
}

std::vector<std::string> labelled(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScaleSteps,
    testing::Values(
        // 400 px a second: 0.1 s is 40 px, 0.2 s 80.
        StepsCase{"OneSecondOfWideStrips", 100, 4, 100, 1, 0, false, 20, 1,
                  labelled({"0:00.0", "0:00.2", "0:00.4"}), "0:00.8", 5},
        // 2000 px a second: 0.02 s is 40 px, 0.05 s 100.
        StepsCase{"HundredthsAtTwoThousandPixelsASecond", 250, 8, 250, 1, 0, false, 5, 2,
                  labelled({"0:00.00", "0:00.05", "0:00.10"}), "0:00.95", 20},
        // The race of 6 s at 100 frames a second, counted from the gun at 1.25 s.
        StepsCase{"SixSecondsFromTheGun", 100, 1, 600, 1, 1.25, false, 100, 0,
                  labelled({"-0:01", "0:00", "0:01"}), "0:04", 6},
        // A pixel a second: a minute is 60 px, five 300.
        StepsCase{"TenMinutesAtAPixelASecond", 1, 1, 600, 1, 0, false, 30000, 0, labelled({"0:00"}),
                  "5:00", 2},
        StepsCase{"TwoHoursAtAPixelASecond", 1, 1, 7200, 1, 0, false, 30000, 0,
                  labelled({"0:00", "5:00", "10:00"}), "1:55:00", 24},
        // 300 strips 24 s apart: half an hour is 75 px, an hour 150.
        StepsCase{"TwoHoursInThreeHundredStrips", 25, 1, 300, 600, 0, false, 360000, 0,
                  labelled({"0:00"}), "1:00:00", 2},
        // Four rows every 10 s: a minute is 24 px, five 120.
        StepsCase{"TwoHoursDownTheRows", 25, 4, 720, 250, 0, true, 30000, 0,
                  labelled({"0:00", "5:00"}), "1:55:00", 24},
        // 250 px a second: 0.2 s is 50 px, 0.5 s 125.
        StepsCase{"OneSecondDownTheRows", 25, 10, 25, 1, 0, true, 50, 1, labelled({"0:00.0"}),
                  "0:00.5", 2}),
    [](const testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.name); });

// The first strip stands on a label's mark only when its time is on it: a stretch
// from 0.04 s gets its first label at the next mark, not one at its start.
TEST(ScaleMarks, AStretchOffTheMarkStartsWithoutALabel) {
    StripRecord record;
    record.frameRate = 25;
    record.stripWidth = 4;
    for (int f = 1; f <= 60; ++f) {
        record.strips.push_back({f, false});
    }
    const TimeScale scale;
    const auto steps = scale.steps(SlitAxis::Columns, record, 0);
    ASSERT_EQ(steps.label, 100);  // 100 px a second
    std::vector<int32_t> labelled;
    for (const TimeTick& t : lumirack::scan::timeTicks(record, 0, steps)) {
        if (t.kind == TimeTick::Label) {
            labelled.push_back(t.strip);
        }
    }
    // Frames 25 and 50 are strips 24 and 49.
    EXPECT_EQ(labelled, (std::vector<int32_t>{24, 49}));
}

}  // namespace
