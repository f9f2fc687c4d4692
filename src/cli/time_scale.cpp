// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/time_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumirack::scan {

namespace {

constexpr int kLabelPixels = 11;
// Tick lengths across the axis, and the gap between a long tick and its label.
constexpr int32_t kTenthTick = 3;
constexpr int32_t kSecondTick = 6;
constexpr int32_t kTenSecondsTick = 10;
constexpr int32_t kLabelGap = 2;
// Tenths are drawn only this far apart at least, so that they stay lines.
constexpr double kTenthSpacing = 4;
// A time's tenths are counted from its frame's time, which may lie a rounding error
// short of a mark it stands on.
constexpr double kOnTheMark = 1e-6;

constexpr uint32_t kBlack = 0xFF000000u;

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

std::vector<TimeTick> timeTicks(const StripRecord& record, bool tenths) {
    std::vector<TimeTick> ticks;
    int64_t before = 0;
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        const double t = record.seconds(record.strips[i].frame) * 10;
        const int64_t now = int64_t(std::floor(t + kOnTheMark));
        if (i == 0) {
            // The first strip starts the scale only when it stands on a mark.
            before = std::abs(t - double(now)) < kOnTheMark ? now - 1 : now;
        }
        TimeTick tick;
        tick.strip = int32_t(i);
        if (floorDiv(now, 100) > floorDiv(before, 100)) {
            tick.kind = TimeTick::TenSeconds;
            tick.seconds = floorDiv(now, 100) * 10;
            ticks.push_back(tick);
        } else if (floorDiv(now, 10) > floorDiv(before, 10)) {
            tick.kind = TimeTick::Second;
            ticks.push_back(tick);
        } else if (tenths && now > before) {
            tick.kind = TimeTick::Tenth;
            ticks.push_back(tick);
        }
        before = std::max(before, now);
    }
    return ticks;
}

bool tenthsFit(const StripRecord& record) {
    return record.frameRate / 10 * record.stripWidth >= kTenthSpacing;
}

std::string timeLabel(int64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

TimeScale::TimeScale() : font_(kLabelPixels) {}

int32_t TimeScale::band(SlitAxis axis, double lastSeconds) const {
    if (axis == SlitAxis::Columns) {
        return kTenSecondsTick + kLabelGap + font_.height();
    }
    const int64_t last = int64_t(std::max(lastSeconds, 0.0)) / 10 * 10;
    return kTenSecondsTick + kLabelGap +
           std::max(font_.width(timeLabel(last)), font_.width(timeLabel(0))) + kLabelGap;
}

int32_t TimeScale::labelLength(SlitAxis axis) const {
    return axis == SlitAxis::Columns ? font_.width(timeLabel(0)) : font_.height();
}

void TimeScale::draw(ResultImage& image, SlitAxis axis, int32_t across,
                     const StripRecord& record) const {
    const int32_t w = record.stripWidth;
    const bool columns = axis == SlitAxis::Columns;
    const int32_t along = columns ? image.width() : image.height();
    for (const TimeTick& tick : timeTicks(record, tenthsFit(record))) {
        const int64_t at = int64_t(tick.strip) * w;
        if (at >= along) {
            continue;
        }
        const int32_t length = tick.kind == TimeTick::TenSeconds ? kTenSecondsTick
                               : tick.kind == TimeTick::Second   ? kSecondTick
                                                                 : kTenthTick;
        for (int32_t d = 0; d < length; ++d) {
            if (columns) {
                image.row(across + d)[at] = kBlack;
            } else {
                image.row(int32_t(at))[across + d] = kBlack;
            }
        }
        if (tick.kind != TimeTick::TenSeconds) {
            continue;
        }
        const std::string label = timeLabel(tick.seconds);
        if (columns) {
            const int32_t tw = font_.width(label);
            const int64_t x = std::clamp<int64_t>(at - tw / 2, 0, std::max(along - tw, 0));
            font_.draw(image, int32_t(x), across + kTenSecondsTick + kLabelGap, label);
        } else {
            const int32_t th = font_.height();
            const int64_t y = std::clamp<int64_t>(at - th / 2, 0, std::max(along - th, 0));
            font_.draw(image, across + kTenSecondsTick + kLabelGap, int32_t(y), label);
        }
    }
}

}  // namespace lumirack::scan
