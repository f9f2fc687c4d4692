// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/time_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumirack::scan {

namespace {

constexpr int kLabelPixels = 11;
// Tick lengths across the axis, and the gap between a long tick and its label.
constexpr int32_t kTick = 3;
constexpr int32_t kMiddleTick = 6;
constexpr int32_t kLabelTick = 10;
constexpr int32_t kLabelGap = 2;
// Ticks stand this far apart at least, so that they stay lines; labels this far,
// so that the eye finds the next one without crowding.
constexpr double kTickSpacing = 4;
constexpr double kLabelSpacing = 80;
// Room left between two labels side by side.
constexpr int32_t kBetweenLabels = 8;
// A time's hundredths are counted from its frame's time, which may lie a rounding
// error short of a mark it stands on.
constexpr double kOnTheMark = 1e-6;
constexpr int64_t kHour = 360000;

constexpr uint32_t kBlack = 0xFF000000u;

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The steps a scale may take, shortest first, in hundredths: the i-th of an
// endless list (past a day, each twice the one before).
int64_t candidate(std::size_t i) {
    static constexpr int64_t kSteps[] = {
        1,      2,     5,         10,        20,        50,         100,       200,
        500,    1000,  1500,      3000,      6000,      30000,      60000,     90000,
        180000, kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour, 24 * kHour};
    constexpr std::size_t n = sizeof kSteps / sizeof kSteps[0];
    if (i < n) {
        return kSteps[i];
    }
    return kSteps[n - 1] << std::min<std::size_t>(i - n + 1, 20);
}

// Whole hundredths of a time, a rounding error short of a mark counted as on it.
int64_t hundredthsOf(double seconds) {
    return int64_t(std::floor(seconds * 100 + kOnTheMark));
}

bool onTheMark(double seconds) {
    const double t = seconds * 100;
    return std::abs(t - std::round(t)) < kOnTheMark;
}

}  // namespace

ScaleSteps scaleSteps(double pixelsPerSecond, const std::function<double(int64_t)>& labelRoom) {
    const double perStep = std::max(pixelsPerSecond, 1e-12) / 100;
    ScaleSteps s;
    std::size_t label = 0;
    for (;; ++label) {
        const int64_t step = candidate(label);
        if (double(step) * perStep >= std::max(labelRoom(step), kLabelSpacing) ||
            step >= (candidate(0) << 40)) {
            break;
        }
    }
    s.label = candidate(label);
    for (std::size_t i = 0; i <= label; ++i) {
        const int64_t step = candidate(i);
        if (s.label % step == 0 && double(step) * perStep >= kTickSpacing) {
            s.tick = step;
            break;
        }
    }
    for (std::size_t i = label; i-- > 0;) {
        const int64_t step = candidate(i);
        if (step > s.tick && s.label % step == 0 && step % s.tick == 0) {
            s.middle = step;
            break;
        }
    }
    return s;
}

int labelDecimals(int64_t labelStep) {
    return labelStep % 100 == 0 ? 0 : labelStep % 10 == 0 ? 1 : 2;
}

std::string timeLabel(int64_t hundredths, int decimals) {
    const bool negative = hundredths < 0;
    const auto h = static_cast<long long>(std::llabs(hundredths));
    const long long seconds = h / 100;
    char text[48];
    int n = 0;
    if (seconds >= 3600) {
        n = std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", negative ? "-" : "",
                          seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        n = std::snprintf(text, sizeof text, "%s%lld:%02lld", negative ? "-" : "", seconds / 60,
                          seconds % 60);
    }
    if (decimals == 1) {
        std::snprintf(text + n, sizeof text - std::size_t(n), ".%lld", h % 100 / 10);
    } else if (decimals >= 2) {
        std::snprintf(text + n, sizeof text - std::size_t(n), ".%02lld", h % 100);
    }
    return text;
}

std::vector<TimeTick> timeTicks(const StripRecord& record, double zero, const ScaleSteps& steps) {
    std::vector<TimeTick> ticks;
    if (steps.tick <= 0 || steps.label <= 0) {
        return ticks;
    }
    int64_t before = 0;
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        const double t = record.seconds(record.strips[i].frame) - zero;
        const int64_t now = hundredthsOf(t);
        if (i == 0) {
            // The first strip starts the scale only when it stands on a mark.
            before = onTheMark(t) ? now - 1 : now;
        }
        const auto passes = [&](int64_t step) {
            return step > 0 && floorDiv(now, step) > floorDiv(before, step);
        };
        TimeTick tick;
        tick.strip = int32_t(i);
        if (passes(steps.label)) {
            tick.kind = TimeTick::Label;
            tick.hundredths = floorDiv(now, steps.label) * steps.label;
            ticks.push_back(tick);
        } else if (passes(steps.middle)) {
            tick.kind = TimeTick::Middle;
            ticks.push_back(tick);
        } else if (passes(steps.tick)) {
            tick.kind = TimeTick::Tick;
            ticks.push_back(tick);
        }
        before = std::max(before, now);
    }
    return ticks;
}

double pixelsPerSecond(const StripRecord& record) {
    const double fallback = std::max(record.frameRate, 1.0) * record.stripWidth;
    if (record.strips.size() < 2) {
        return fallback;
    }
    const double span =
        record.seconds(record.strips.back().frame) - record.seconds(record.strips.front().frame);
    return span > 0 ? double(record.stripWidth) * double(record.strips.size() - 1) / span
                    : fallback;
}

TimeScale::TimeScale() : font_(kLabelPixels) {}

int32_t TimeScale::band(SlitAxis axis, double firstSeconds, double lastSeconds) const {
    if (axis == SlitAxis::Columns) {
        return kLabelTick + kLabelGap + font_.height();
    }
    // As wide as the widest label the run may have, whatever its step.
    int32_t widest = font_.width(timeLabel(0, 2));
    for (const double t : {firstSeconds, lastSeconds}) {
        widest = std::max(widest, font_.width(timeLabel(hundredthsOf(t), 2)));
    }
    return kLabelTick + kLabelGap + widest + kLabelGap;
}

int32_t TimeScale::labelLength(SlitAxis axis) const {
    return axis == SlitAxis::Columns ? font_.width(timeLabel(0, 0)) : font_.height();
}

ScaleSteps TimeScale::steps(SlitAxis axis, const StripRecord& record, double zero) const {
    double first = 0;
    double last = 0;
    if (!record.strips.empty()) {
        first = record.seconds(record.strips.front().frame) - zero;
        last = record.seconds(record.strips.back().frame) - zero;
    }
    return scaleSteps(pixelsPerSecond(record), [&](int64_t step) {
        if (axis == SlitAxis::Rows) {
            return double(font_.height() + kBetweenLabels);
        }
        const int decimals = labelDecimals(step);
        int32_t widest = 0;
        for (const double t : {first, last}) {
            widest = std::max(widest, font_.width(timeLabel(hundredthsOf(t), decimals)));
        }
        return double(widest + kBetweenLabels);
    });
}

void TimeScale::draw(ResultImage& image, SlitAxis axis, int32_t across, const StripRecord& record,
                     double zero) const {
    const int32_t w = record.stripWidth;
    const bool columns = axis == SlitAxis::Columns;
    const int32_t along = columns ? image.width() : image.height();
    const ScaleSteps s = steps(axis, record, zero);
    const int decimals = labelDecimals(s.label);
    // Where the last label drawn ends along the axis: one that would run into it
    // (strips' times far from even) is left out, not drawn over it.
    int64_t labelsEnd = INT64_MIN / 2;
    for (const TimeTick& tick : timeTicks(record, zero, s)) {
        const int64_t at = int64_t(tick.strip) * w;
        if (at >= along) {
            continue;
        }
        const int32_t length = tick.kind == TimeTick::Label    ? kLabelTick
                               : tick.kind == TimeTick::Middle ? kMiddleTick
                                                               : kTick;
        for (int32_t d = 0; d < length; ++d) {
            if (columns) {
                image.row(across + d)[at] = kBlack;
            } else {
                image.row(int32_t(at))[across + d] = kBlack;
            }
        }
        if (tick.kind != TimeTick::Label) {
            continue;
        }
        const std::string label = timeLabel(tick.hundredths, decimals);
        const int32_t size = columns ? font_.width(label) : font_.height();
        const int64_t start = std::clamp<int64_t>(at - size / 2, 0, std::max(along - size, 0));
        if (start < labelsEnd + kBetweenLabels / 2) {
            continue;
        }
        labelsEnd = start + size;
        if (columns) {
            font_.draw(image, int32_t(start), across + kLabelTick + kLabelGap, label);
        } else {
            font_.draw(image, across + kLabelTick + kLabelGap, int32_t(start), label);
        }
    }
}

}  // namespace lumirack::scan
