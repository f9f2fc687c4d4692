// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/capture/capture_command.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <limits>

#include "gui/capture/image_view.h"
#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "slitscan/int_conversion.h"
#include "slitscan/result_sink.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack {

// On the run's thread: every strip, a copy of its own, goes to the window, and the
// panel's picture replaces the one the window has not shown yet (a copy costs a
// fraction of a decode; the window then always has the latest at hand).
class CaptureRun::HandOverSink : public StripSink {
public:
    HandOverSink(HandOver& h, const CaptureOptions& o) : h_(h), o_(o), sx_(o.column()) {}

    void begin(int64_t) override {}

    void take(int64_t index, const PictureView& picture) override {
        ResultImage strip(std::max(o_.width, 0), o_.stripHeight);
        copyStrip(picture, sx_, o_.width, o_.stripHeight, strip, 0);
        const std::lock_guard lock(h_.mutex);
        h_.strips.push_back({index, std::move(strip)});
        if (picture.pixels) {
            h_.panel.assign(picture.pixels, picture.pixels + std::size_t(picture.width) *
                                                                 std::size_t(picture.height));
            h_.panelFresh = true;
        }
    }

private:
    HandOver& h_;
    const CaptureOptions& o_;
    const int32_t sx_;
};

CaptureRun::CaptureRun(Player& player, TMediaPlayer& bar, TPanel& panel, TImage& view,
                       QScrollArea& box, StepObserver observer, FailureHandler failed,
                       QObject* parent)
    : QObject(parent),
      player_(player),
      bar_(bar),
      panel_(panel),
      view_(view),
      box_(box),
      observer_(std::move(observer)),
      failed_(std::move(failed)) {
    connect(&timer_, &QTimer::timeout, this, &CaptureRun::look);
}

CaptureRun::~CaptureRun() {
    finishNow();
}

void CaptureRun::start(const QString& widthText) {
    if (running_) {
        return;
    }
    const int32_t w = strToInt(widthText.toStdString());
    // A run while the video plays stops the play first, and the bar shows it.
    if (player_.isOpen()) {
        player_.stopPlayback();
        bar_.update();
    }
    options_ = CaptureOptions{};
    options_.width = w;
    options_.stripHeight = view_.height();
    options_.sourceWidth = panel_.surface().width();
    options_.resultWidthChanged = [this](int32_t width) {
        view_.resize(std::min(width, QWIDGETSIZE_MAX), view_.height());
    };
    ResultSink sink(options_, options_.column());
    StripPlan plan = planStrips(player_, options_, sink);

    // From here the device belongs to the run's thread, drawing into a surface of
    // its own that starts as the panel does.
    const DisplaySurface& shown = panel_.surface();
    surface_ = std::make_unique<DisplaySurface>(shown.width(), shown.height(), shown.colours());
    options_.picture = [s = surface_.get()] { return s->view(); };
    if (observer_) {
        options_.progress = [this](int32_t done, int32_t) { observer_(done); };
    }
    options_.stopRequested = [this] { return stop_.load(); };
    view_.setPicture(sink.result());
    bar_.beginRun(*surface_);
    follow_ = true;
    lastScroll_ = box_.horizontalScrollBar()->value();
    stop_ = false;
    handOver_.strips.clear();
    handOver_.panelFresh = false;
    handOver_.done = false;
    handOver_.failure = nullptr;
    handOver_.record = {};
    running_ = true;
    // The panel and the result repaint at most once per refresh of the screen.
    const QScreen* screen = panel_.screen();
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    timer_.start(std::max(1, int(1000.0 / rate)));
    emit runStarted();
    thread_ = std::thread([this, plan = std::move(plan)]() mutable { work(std::move(plan)); });
}

void CaptureRun::work(StripPlan plan) {
    StripRecord record;
    std::exception_ptr failure;
    try {
        HandOverSink sink(handOver_, options_);
        record = takeStrips(player_.device(), std::move(plan), options_, sink);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(handOver_.mutex);
    handOver_.record = std::move(record);
    handOver_.failure = failure;
    handOver_.done = true;
}

void CaptureRun::requestStop() {
    if (running_) {
        stop_ = true;
    }
}

void CaptureRun::look() {
    std::vector<HandOver::Strip> strips;
    bool fresh = false;
    bool done = false;
    {
        const std::lock_guard lock(handOver_.mutex);
        strips.swap(handOver_.strips);
        if (handOver_.panelFresh) {
            shown_.swap(handOver_.panel);
            handOver_.panelFresh = false;
            fresh = true;
        }
        done = handOver_.done;
    }
    DisplaySurface& panel = panel_.surface();
    if (fresh && shown_.size() == std::size_t(panel.width()) * std::size_t(panel.height())) {
        std::memcpy(panel.pixels(), shown_.data(), shown_.size() * sizeof(uint32_t));
        panel_.update();
    }
    place(strips);
    if (done) {
        end(true);
    }
}

void CaptureRun::place(std::vector<HandOver::Strip>& strips) {
    ResultImage* result = view_.picture();
    if (strips.empty() || result == nullptr) {
        return;
    }
    const int64_t w = options_.width;
    int64_t newest = -1;
    for (HandOver::Strip& s : strips) {
        const int64_t x = s.index * w;
        const int32_t rows = std::min(s.pixels.height(), result->height());
        if (w > 0 && x + w <= result->width()) {
            for (int32_t y = 0; y < rows; ++y) {
                std::memcpy(result->row(y) + x, s.pixels.row(y), std::size_t(w) * sizeof(uint32_t));
            }
        }
        newest = std::max(newest, s.index);
    }
    // The bands new since the last look, in widget coordinates (a very wide result
    // lies beyond what they reach).
    constexpr int64_t kMax = std::numeric_limits<int>::max() / 2;
    const int64_t first = std::min(strips.front().index, newest);
    const int64_t left = std::min(first * w, kMax);
    const int64_t right = std::min((newest + 1) * w, kMax);
    view_.update(QRect(int(left), 0, int(right - left), result->height()));

    QScrollBar* scroll = box_.horizontalScrollBar();
    if (follow_ && scroll->value() != lastScroll_) {
        follow_ = false;  // the user went elsewhere: the view stays there
    }
    if (follow_) {
        const int64_t visible = box_.viewport()->width();
        if (right > scroll->value() + visible) {
            scroll->setValue(int(std::min<int64_t>(right - visible, scroll->maximum())));
        }
        lastScroll_ = scroll->value();
    }
}

void CaptureRun::end(bool tell) {
    if (!running_) {
        return;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    timer_.stop();
    std::vector<HandOver::Strip> strips;
    StripRecord record;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(handOver_.mutex);
        strips.swap(handOver_.strips);
        record = std::move(handOver_.record);
        failure = handOver_.failure;
    }
    place(strips);
    if (ResultImage* result = view_.picture()) {
        result->record() = std::move(record);
    }
    // The device comes back to the panel, which shows where the run left it.
    bar_.endRun();
    surface_.reset();
    running_ = false;
    view_.update();
    emit runEnded();
    if (tell && failure && failed_) {
        failed_(failure);
    }
}

void CaptureRun::finishNow() {
    if (running_) {
        stop_ = true;
        end(false);
    }
}

}  // namespace lumirack
