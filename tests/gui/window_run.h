// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the window's tests: a "Go!" run goes on beside the window, so a test that
// wants its result lets the window handle events until the run has ended; and a
// test that acts during a run holds the run after a strip while it does.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "gui/main.h"

namespace windowtest {

// Handles the window's events until its run has ended (true), or `limitMs` have
// passed (false). `meanwhile` is called between events.
inline bool waitForRun(TForm1& form, const std::function<void()>& meanwhile = {},
                       int limitMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (form.capturing()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (meanwhile) {
            meanwhile();
        }
    }
    // What the end queued (repaints, the focus coming back).
    QCoreApplication::processEvents();
    return true;
}

// Holds a run after strip `after` until the window's thread has acted: the
// observer for WindowServices (on the run's thread) waits in hold(); act() on the
// window's thread, called while waiting for the run, does `action` once the run is
// held and then lets it go on, before it asks whether to stop.
class RunHold {
public:
    RunHold(int32_t after, std::function<void()> action)
        : after_(after), action_(std::move(action)) {}

    lumirack::CaptureRun::StepObserver observer() {
        return [this](int32_t done) { hold(done); };
    }

    void act() {
        {
            const std::lock_guard lock(mutex_);
            if (!held_ || released_) {
                return;
            }
        }
        action_();
        release();
    }

    // Lets the run go on (from any thread).
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    bool acted() {
        const std::lock_guard lock(mutex_);
        return released_;
    }

private:
    void hold(int32_t done) {
        if (done != after_) {
            return;
        }
        std::unique_lock lock(mutex_);
        held_ = true;
        // A window that never acts fails the test instead of hanging it.
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }

    const int32_t after_;
    std::function<void()> action_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace windowtest
