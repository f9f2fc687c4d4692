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

// On the run's thread: every strip is copied once, into its band of the result the
// view shows, and then counted for the window; the panel's picture replaces the one
// the window has not shown yet (a copy costs a fraction of a decode; the window then
// always has the latest at hand).
class CaptureRun::HandOverSink : public StripSink {
public:
    HandOverSink(HandOver& h, const CaptureOptions& o, ResultImage& result)
        : h_(h), o_(o), sx_(o.column()), result_(result) {}

    void begin(int64_t) override {}

    void take(int64_t index, const PictureView& picture) override {
        copyStrip(picture, sx_, o_.width, o_.stripHeight, result_, index * o_.width);
        const std::lock_guard lock(h_.mutex);
        h_.taken = index + 1;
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
    ResultImage& result_;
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
    // The columns of the strips are the run's thread's until it has written them.
    result_ = view_.picture();
    shownStrips_ = 0;
    view_.handOverColumns(0);
    bar_.beginRun(*surface_);
    follow_ = true;
    lastScroll_ = box_.horizontalScrollBar()->value();
    stop_ = false;
    handOver_.taken = 0;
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
        HandOverSink sink(handOver_, options_, *result_);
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
    int64_t taken = 0;
    bool fresh = false;
    bool done = false;
    {
        const std::lock_guard lock(handOver_.mutex);
        taken = handOver_.taken;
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
    show(taken);
    if (done) {
        end(true);
    }
}

void CaptureRun::show(int64_t taken) {
    if (taken <= shownStrips_) {
        return;
    }
    shownStrips_ = taken;
    const int64_t w = options_.width;
    // The view repaints the bands new since the last look.
    view_.handOverColumns(taken * w);

    // A very wide result lies beyond what widget coordinates reach.
    constexpr int64_t kMax = std::numeric_limits<int>::max() / 2;
    const int64_t right = std::min(taken * w, kMax);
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
    int64_t taken = 0;
    StripRecord record;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(handOver_.mutex);
        taken = handOver_.taken;
        record = std::move(handOver_.record);
        failure = handOver_.failure;
    }
    show(taken);
    // The run's thread is gone: the whole result is the view's again.
    view_.handOverColumns(result_->width());
    result_->record() = std::move(record);
    result_ = nullptr;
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
