// SPDX-License-Identifier: GPL-3.0-or-later
// "Go!" runs beside the window: the result grows in the scroll box while it is
// taken and the panel shows the run's latest frame, the view follows the newest
// strip unless the user went elsewhere, closing the window stops the run after the
// strip in hand, and a failure in the middle of a run is shown once it has ended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "gui/capture/image_view.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/videos.h"
#include "window_run.h"

using lumirack::ResultImage;

namespace {

constexpr int kFrames = fixtures::kWindowFrames;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class RunBesideWindowTest : public testing::Test {
protected:
    void SetUp() override {
        form_.show();
        form_.activateWindow();
        QApplication::processEvents();
        form_.OpenAVI1->trigger();
        ASSERT_EQ(form_.MediaPlayer1->length(), kFrames);
    }

    lumirack::WindowServices services() {
        lumirack::WindowServices s;
        s.presentFailure = [this](const QString&, const QString& text) {
            failures_.push_back(text);
            capturingWhenShown_ = form_.capturing();
        };
        s.answerDialog = [](const TFileDialog&) {
            return std::optional<QString>(QString::fromStdString(fixtures::windowLossless()));
        };
        s.runStepObserver = [this](int32_t done) {
            if (observe_) {
                observe_(done);
            }
        };
        return s;
    }

    // "Go!" with `hold` holding the run, then the window goes on to the run's end.
    void go(int32_t width, windowtest::RunHold& hold) {
        observe_ = hold.observer();
        form_.Edit1->setText(QString::number(width));
        form_.Button1->click();
        ASSERT_TRUE(windowtest::waitForRun(form_, [&hold] { hold.act(); }))
            << "the run did not end";
        observe_ = nullptr;
    }

    // Lets the window handle events until `shown` holds (true) or a while has passed.
    static bool eventually(const std::function<bool()>& shown) {
        QElapsedTimer clock;
        clock.start();
        while (!shown()) {
            if (clock.elapsed() > 5000) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // The scroll box's view as it is on screen.
    QImage viewOnScreen() {
        return form_.ScrollBox1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static int frameInColumn(const QImage& image, int x) {
        return fixtures::identifyColumn(reinterpret_cast<const uint32_t*>(image.constBits()),
                                        int(image.bytesPerLine() / 4), x, 0, 240);
    }

    int panelFrame() const {
        return fixtures::identifyColumn(form_.pnlAVI->surface().pixels(), 320, 160, 0, 240);
    }

    std::function<void(int32_t)> observe_;
    std::vector<QString> failures_;
    bool capturingWhenShown_ = true;
    TForm1 form_{services()};
};

// After `after` strips of width 7 the scroll box shows those strips (strip i from
// frame i + 1) and white beyond, up to the result's width; the panel shows the
// frame of the last strip taken.
TEST_F(RunBesideWindowTest, ResultAndPanelShowTheRunSoFar) {
    constexpr int32_t w = 7;
    for (const int32_t after : {1, 5, kFrames - 2}) {
        bool seen = false;
        windowtest::RunHold hold(after, [&] {
            seen = eventually([&] {
                const QImage view = viewOnScreen();
                for (int32_t i = 0; i < after; ++i) {
                    if (frameInColumn(view, i * w + w / 2) != i + 1) {
                        return false;
                    }
                }
                for (int y = 0; y < 237; ++y) {
                    for (int x = after * w; x < w * kFrames; ++x) {
                        if (view.pixel(x, y) != kWhite) {
                            return false;
                        }
                    }
                }
                return panelFrame() == after;
            });
            EXPECT_TRUE(form_.capturing());
        });
        go(w, hold);
        EXPECT_TRUE(seen) << "after " << after << " strips";
        // And at the end the whole result, as before any run beside the window.
        for (int32_t i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(fixtures::bandShowsFrame(*form_.Image1->picture(), i, w,
                                                 std::min(i + 1, kFrames - 1), 3));
        }
        ASSERT_EQ(form_.MediaPlayer1->position(), kFrames);
        form_.MediaPlayer1->moveTo(0);
    }
}

struct FollowCase {
    const char* name;
    std::optional<int> userScrollsTo;  // during the run, after strip 10
};

void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowTest : public RunBesideWindowTest, public testing::WithParamInterface<FollowCase> {};

// A result of 16 strips of 40 columns is wider than the scroll box: the view keeps
// the newest strip in sight, unless the user scrolled during the run.
TEST_P(FollowTest, ViewKeepsTheNewestStripInSight) {
    constexpr int32_t w = 40;
    constexpr int32_t after = 10;
    QScrollBar* bar = form_.ScrollBox1->horizontalScrollBar();
    bool inSight = false;
    windowtest::RunHold hold(after, [&] {
        inSight = eventually([&] {
            const int visible = form_.ScrollBox1->viewport()->width();
            return bar->value() == after * w - visible;
        });
        if (GetParam().userScrollsTo) {
            bar->setValue(*GetParam().userScrollsTo);
        }
    });
    go(w, hold);
    EXPECT_TRUE(inSight) << "strip " << after << " at the right edge of the view";
    EXPECT_EQ(bar->value(), GetParam().userScrollsTo.value_or(bar->maximum()));
    EXPECT_EQ(bar->maximum(), w * kFrames - form_.ScrollBox1->viewport()->width());
}

INSTANTIATE_TEST_SUITE_P(Scrolling, FollowTest,
                         testing::Values(FollowCase{"FollowsTheNewest", std::nullopt},
                                         FollowCase{"StaysWhereTheUserWent", 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window during a run (File, Exit or the close box) stops it after the
// strip in hand and then closes: the result holds the strips taken, the panel
// shows where the run stopped. The run is let go only once the close has begun.
TEST_F(RunBesideWindowTest, CloseStopsTheRunAfterTheStripInHand) {
    constexpr int32_t w = 3;
    constexpr int32_t after = 4;
    std::atomic<bool> closing{false};
    std::thread letGo;
    windowtest::RunHold* holding = nullptr;
    windowtest::RunHold hold(after, [&] {
        // The close waits for the run, which waits here: another thread lets it go
        // once the window has asked it to stop.
        letGo = std::thread([&] {
            while (!closing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holding->release();
        });
        closing = true;
        form_.Exit1->trigger();
    });
    holding = &hold;
    go(w, hold);
    letGo.join();
    EXPECT_FALSE(form_.isVisible());
    EXPECT_FALSE(form_.capturing());
    EXPECT_TRUE(failures_.empty());
    const ResultImage& result = *form_.Image1->picture();
    ASSERT_EQ(result.record().strips.size(), std::size_t(after));
    for (int32_t i = 0; i < after; ++i) {
        EXPECT_TRUE(fixtures::bandShowsFrame(result, i, w, i + 1, 3)) << i;
    }
    for (int32_t y = 0; y < result.height(); ++y) {
        for (int32_t x = w * after; x < result.width(); ++x) {
            ASSERT_EQ(result.row(y)[x], ResultImage::kWhite) << x << "," << y;
        }
    }
    EXPECT_EQ(form_.MediaPlayer1->position(), after);
    EXPECT_EQ(panelFrame(), after);
}

// A failure in the middle of a run reaches the failure presenter once, after the
// run has ended, and the window goes on.
TEST_F(RunBesideWindowTest, AFailureDuringARunIsShownAfterItEnded) {
    observe_ = [](int32_t done) {
        if (done == 3) {
            throw lumirack::EWriteError("Stream write error");
        }
    };
    form_.Edit1->setText("2");
    form_.Button1->click();
    ASSERT_TRUE(windowtest::waitForRun(form_));
    observe_ = nullptr;
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0], QString("Stream write error."));
    EXPECT_FALSE(capturingWhenShown_);
    EXPECT_TRUE(form_.Button1->isEnabled());
    EXPECT_EQ(form_.MediaPlayer1->position(), 3);
    // The next run runs to its end.
    form_.Button1->click();
    ASSERT_TRUE(windowtest::waitForRun(form_));
    EXPECT_EQ(failures_.size(), 1u);
    EXPECT_EQ(form_.Image1->picture()->record().strips.size(), std::size_t(kFrames));
}

}  // namespace
