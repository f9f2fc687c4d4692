// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Go!": the slit-scan run over the window's player and the panel it shows. The
// strips are taken on a thread of the run's own, which owns the video device for
// as long; the window goes on answering and watches the result grow.

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "slitscan/result_image.h"
#include "slitscan/slit_scan.h"

class QScrollArea;
class TImage;
class TMediaPlayer;
class TPanel;

namespace lumirack {

class DisplaySurface;
class Player;

class CaptureRun : public QObject {
    Q_OBJECT
public:
    // Told the number of strips done after every strip of a run, on the run's own
    // thread, before the run asks whether to stop: lets a test act as the user would
    // at that point of a run (it may hold the run there meanwhile).
    using StepObserver = std::function<void(int32_t)>;
    // Told a failure of the run, on the window's thread, once the run has ended.
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // `bar` shows `player` and is told when the run takes the device and gives it back.
    CaptureRun(Player& player, TMediaPlayer& bar, TPanel& panel, TImage& view, QScrollArea& box,
               StepObserver observer, FailureHandler failed, QObject* parent = nullptr);
    // Ends a run as finishNow() does.
    ~CaptureRun() override;
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    // Converts `widthText` to the slit width, stops a play, makes the new white
    // result the view shows, and starts taking strips; returns at once. Throws, with
    // nothing stepped, EConvertError (nothing changed at all), EMCIDeviceError "No MCI
    // device open" (the step count is 1 by then) and EOutOfResources (the view has its
    // new width). Does nothing while a run goes on.
    void start(const QString& widthText);
    bool running() const { return running_; }

    // Esc: the run ends after the strip in hand; the result holds the strips taken.
    void requestStop();
    // Ends a run at once, after the strip in hand, for a window that is closing: the
    // result keeps the strips taken, and a failure is told to nobody.
    void finishNow();

signals:
    void runStarted();
    // The result is complete (or holds what was taken) and the bar is back.
    void runEnded();

private:
    // The hand-over between the run's thread and the window's, under `mutex`. The
    // run's thread writes each strip straight into the result the view shows, in
    // columns the view does not read yet, and counts it here; the window hands the
    // view those columns when it next looks.
    struct HandOver {
        std::mutex mutex;
        int64_t taken = 0;            // strips written into the result
        std::vector<uint32_t> panel;  // the latest panel picture, when fresh
        bool panelFresh = false;
        bool done = false;
        std::exception_ptr failure;
        StripRecord record;
    };
    class HandOverSink;

    void work(StripPlan plan);  // on the run's thread
    void look();                // on the window's, at the screen's pace
    // Hands the view the strips taken that it has not shown yet.
    void show(int64_t taken);
    void end(bool tell);

    Player& player_;
    TMediaPlayer& bar_;
    TPanel& panel_;
    TImage& view_;
    QScrollArea& box_;
    StepObserver observer_;
    FailureHandler failed_;

    CaptureOptions options_;
    std::unique_ptr<DisplaySurface> surface_;  // the run's thread draws here
    ResultImage* result_ = nullptr;            // the view's; the run's thread writes into it
    int64_t shownStrips_ = 0;                  // handed to the view
    HandOver handOver_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool running_ = false;
    QTimer timer_;
    // The view follows the newest strip until the user scrolls elsewhere.
    bool follow_ = true;
    int lastScroll_ = 0;
    std::vector<uint32_t> shown_;
};

}  // namespace lumirack
