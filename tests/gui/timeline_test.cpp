// SPDX-License-Identifier: GPL-3.0-or-later
// The result as a timeline: what the pointer over a strip tells, a click or the
// keyboard leading the player back to a strip's frame, a result from an earlier
// video leading nowhere; and Esc stopping a run part way, with the controls that
// would change the run doing nothing meanwhile.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "gui/capture/capture_command.h"
#include "gui/capture/image_view.h"
#include "gui/capture/save_bmp.h"
#include "gui/capture/strip_tip.h"
#include "gui/failure_handler.h"
#include "gui/file_dialog.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"
#include "support/videos.h"
#include "window_run.h"

using lumirack::PlayerButton;
using lumirack::PlayerMode;
using lumirack::ResultImage;

namespace {

constexpr int kFrames = fixtures::kWindowFrames;

// The frame a column of the result or the panel shows.
int frameInColumn(const uint32_t* pixels, int stride, int x) {
    return fixtures::identifyColumn(pixels, stride, x, 0, 240);
}

class TimelineTest : public testing::Test {
protected:
    void SetUp() override {
        form_.show();
        form_.activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override { QToolTip::hideText(); }

    // Failures noted, dialogs answered by path_, each strip of a run told to hold_.
    lumirack::WindowServices services() {
        lumirack::WindowServices s;
        s.presentFailure = [this](const QString&, const QString& text) {
            failures_.push_back(text);
        };
        s.answerDialog = [this](const TFileDialog&) {
            return std::optional<QString>(QString::fromStdString(path_));
        };
        s.runStepObserver = [this](int32_t done) {
            if (hold_ != nullptr) {
                hold_->observer()(done);
            }
        };
        return s;
    }

    void open(const std::string& path) {
        path_ = path;
        form_.OpenAVI1->trigger();
    }

    // "Go!", then the window goes on until the run has ended.
    void go(int32_t width) {
        form_.Edit1->setText(QString::number(width));
        form_.Button1->click();
        ASSERT_TRUE(windowtest::waitForRun(form_, [this] {
            if (hold_ != nullptr) {
                hold_->act();
            }
        })) << "the run did not end";
    }

    const ResultImage& result() const { return *form_.Image1->picture(); }
    int32_t position() { return form_.MediaPlayer1->position(); }
    int panelFrame() const { return frameInColumn(form_.pnlAVI->surface().pixels(), 320, 160); }

    // The middle of strip `strip` of the result, as the view places it.
    QPoint inStrip(int32_t strip) const { return form_.Image1->stripRect(strip).center(); }

    // What the view says when the pointer rests at `pos`; empty for nothing.
    QString tipAt(QPoint pos) {
        QHelpEvent help(QEvent::ToolTip, pos, form_.Image1->mapToGlobal(pos));
        QApplication::sendEvent(form_.Image1, &help);
        // A widget with nothing to tell ignores the request.
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    void clickStrip(int32_t strip) {
        QTest::mouseClick(form_.Image1, Qt::LeftButton, {}, inStrip(strip));
    }

    void key(int k) { QTest::keyClick(form_.Image1, Qt::Key(k)); }

    std::string path_;
    windowtest::RunHold* hold_ = nullptr;
    std::vector<QString> failures_;
    TForm1 form_{services()};
};

TEST(StripTip, FrameAndTimeAtTheNominalRate) {
    const struct {
        int32_t frame;
        double rate;
        const char* text;
    } rows[] = {
        {0, 25, "Frame 0 · 0:00.000"},
        {1234, 25, "Frame 1234 · 0:49.360"},
        {1499, 25, "Frame 1499 · 0:59.960"},
        {1500, 25, "Frame 1500 · 1:00.000"},
        {18076, 25, "Frame 18076 · 12:03.040"},
        {89999, 25, "Frame 89999 · 59:59.960"},
        {93076, 25, "Frame 93076 · 1:02:03.040"},
        {900000, 25, "Frame 900000 · 10:00:00.000"},
        // NTSC rates: milliseconds rounded, the carry reaching the minutes and hours.
        {1799, 30000.0 / 1001, "Frame 1799 · 1:00.027"},
        {1798, 30000.0 / 1001, "Frame 1798 · 0:59.993"},
        {8991, 30000.0 / 1001, "Frame 8991 · 5:00.000"},
        {86314, 24000.0 / 1001, "Frame 86314 · 1:00:00.013"},
        {87992, 24000.0 / 1001, "Frame 87992 · 1:01:10.000"},
        {2147483647, 25, "Frame 2147483647 · 23860:55:45.880"},
        // A file without a rate has no time to tell.
        {7, 0, "Frame 7"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lumirack::stripTip(r.frame, r.rate).toStdString(), r.text);
    }
}

struct RecordCase {
    const char* name;
    std::string (*video)();
    bool startAtEnd;
    int32_t width;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name << ", strips " << c.width << " wide"
        << (c.startAtEnd ? ", started at the last frame" : "");
}

class RecordTest : public TimelineTest, public testing::WithParamInterface<RecordCase> {};

// Every strip's tooltip names the frame its pixels show: from the end of the video
// the run starts again at its beginning; over empty chunks the frame goes on while
// the picture stays.
TEST_P(RecordTest, TooltipNamesTheFrameOfEveryStrip) {
    const RecordCase& c = GetParam();
    open(c.video());
    const int32_t n = form_.MediaPlayer1->length();
    if (c.startAtEnd) {
        form_.MediaPlayer1->moveTo(n);
    }
    go(c.width);
    ASSERT_EQ(result().record().strips.size(), std::size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        // Position i + 1 shows frame i + 1, the end the last frame.
        const int32_t frame = std::min(i + 1, n - 1);
        const int32_t picture = c.startAtEnd ? frame : frame - frame % 5;
        const QPoint at = inStrip(i);
        EXPECT_EQ(frameInColumn(result().data(), result().width(), at.x()), picture) << i;
        const int ms = frame * 40;
        EXPECT_EQ(tipAt(at), QString("Frame %1 · 0:%2.%3")
                                 .arg(frame)
                                 .arg(ms / 1000, 2, 10, QChar('0'))
                                 .arg(ms % 1000, 3, 10, QChar('0')))
            << i;
    }
    // Nothing beyond the strips or below them.
    EXPECT_EQ(tipAt(QPoint(c.width * n, 10)), QString());
    EXPECT_EQ(tipAt(QPoint(1, result().height())), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordTest,
    testing::Values(RecordCase{"WrapFromTheEnd", fixtures::windowLossless, true, 3},
                    RecordCase{"EmptyChunks", fixtures::withEmptyChunks, false, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimelineTest, ClickLeadsThePlayerToTheStripsFrame) {
    open(fixtures::windowLossless());
    go(4);
    form_.MediaPlayer1->player().click(PlayerButton::Play);
    ASSERT_EQ(form_.MediaPlayer1->mode(), PlayerMode::Playing);
    clickStrip(5);
    EXPECT_EQ(position(), 6);
    EXPECT_EQ(panelFrame(), 6);
    // The play ended as any move ends it, and the bar shows that.
    EXPECT_EQ(form_.MediaPlayer1->mode(), PlayerMode::Stopped);
    EXPECT_TRUE(form_.MediaPlayer1->player().enabled(PlayerButton::Play));
    EXPECT_FALSE(form_.MediaPlayer1->player().enabled(PlayerButton::Pause));
    EXPECT_FALSE(form_.MediaPlayer1->player().enabled(PlayerButton::Stop));
    // The step count is the run's: a step goes on from the strip's frame.
    form_.MediaPlayer1->player().click(PlayerButton::Step);
    EXPECT_EQ(position(), 7);
    // The end of the video, as the last strip recorded it.
    clickStrip(kFrames - 1);
    EXPECT_EQ(position(), kFrames - 1);
    EXPECT_EQ(panelFrame(), kFrames - 1);
    EXPECT_TRUE(failures_.empty());
}

TEST_F(TimelineTest, KeyboardMarkerMovesAndEnterLeadsThere) {
    open(fixtures::windowLossless());
    go(1);
    // Focus only by a click: the view is no tab stop.
    EXPECT_EQ(form_.Image1->focusPolicy() & Qt::TabFocus, 0);
    clickStrip(3);
    ASSERT_TRUE(form_.Image1->hasFocus());
    EXPECT_EQ(form_.Image1->marker(), 3);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(position(), 4) << "the marker alone does not move the player";
    key(Qt::Key_Return);
    EXPECT_EQ(position(), 6);
    EXPECT_EQ(panelFrame(), 6);
    // The marker stops at either end.
    for (int i = 0; i < kFrames + 2; ++i) {
        key(Qt::Key_Left);
    }
    key(Qt::Key_Enter);
    EXPECT_EQ(position(), 1);
    for (int i = 0; i < kFrames + 2; ++i) {
        key(Qt::Key_Right);
    }
    EXPECT_EQ(form_.Image1->marker(), kFrames - 1);
    key(Qt::Key_Enter);
    EXPECT_EQ(position(), kFrames - 1);
}

TEST_F(TimelineTest, MarkerShowsOnTheViewOnlyWhileItHasTheFocus) {
    open(fixtures::windowLossless());
    go(1);
    const std::vector<uint32_t> pixels(result().data(),
                                       result().data() + result().width() * result().height());
    clickStrip(3);
    ASSERT_TRUE(form_.Image1->hasFocus());
    // Column x of the view against the result: how many rows differ.
    auto differing = [this](int x) {
        const QImage shot = form_.Image1->grab().toImage();
        int rows = 0;
        for (int y = 0; y < result().height(); ++y) {
            rows += shot.pixel(x, y) != result().row(y)[x];
        }
        return rows;
    };
    // Beside a strip one pixel wide, so that the strip itself stays in sight.
    EXPECT_GT(differing(2), 100);
    EXPECT_GT(differing(4), 100);
    EXPECT_LE(differing(3), 2);
    EXPECT_EQ(differing(10), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(differing(2), 0);
    EXPECT_GT(differing(5), 100);
    // Without the focus the view is the result again, which the marker never touched.
    form_.Edit1->setFocus();
    EXPECT_EQ(differing(5), 0);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), result().data()));
}

// A result from a video that has been closed or opened again leads nowhere (its
// frames need not be the open video's), and says so by not moving.
TEST_F(TimelineTest, ResultOfAnEarlierVideoLeadsNowhere) {
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"the same file again", [this] { open(fixtures::windowLossless()); }},
        {"another file", [this] { open(fixtures::withEmptyChunks()); }},
        {"closed", [this] { form_.MediaPlayer1->close(); }},
    };
    for (const auto& c : changes) {
        open(fixtures::windowLossless());
        go(2);
        c.change();
        const bool isOpen = form_.MediaPlayer1->player().isOpen();
        if (isOpen) {
            form_.MediaPlayer1->moveTo(9);
        }
        const int shown = panelFrame();
        clickStrip(2);
        form_.Image1->setFocus();
        key(Qt::Key_Return);
        if (isOpen) {
            EXPECT_EQ(position(), 9) << c.what;
        }
        EXPECT_EQ(panelFrame(), shown) << c.what;
        EXPECT_TRUE(failures_.empty()) << c.what;
        // The result still tells where it came from.
        EXPECT_EQ(tipAt(inStrip(2)), QString("Frame 3 · 0:00.120")) << c.what;
    }
    // A new run on the open video leads into it again.
    open(fixtures::windowLossless());
    go(2);
    clickStrip(2);
    EXPECT_EQ(position(), 3);
}

// Esc pressed after N strips, while the run goes on beside the window, together
// with a click on "Go!", a key for the width box and a click on the player bar's
// step, none of which may act, now or when the run ends.
class EscTest : public TimelineTest, public testing::WithParamInterface<int32_t> {
protected:
    void pressDuringTheRun() {
        QTest::keyClick(form_.Edit1, Qt::Key_7);
        QTest::mouseClick(form_.Button1, Qt::LeftButton);
        QTest::mouseClick(form_.MediaPlayer1, Qt::LeftButton, {},
                          form_.MediaPlayer1->buttonRect(PlayerButton::Step).center());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&form_),
                        Qt::Key_Escape);
    }
};

TEST_P(EscTest, StopsTheRunAfterThatStripAndDropsTheRest) {
    const int32_t stopAfter = GetParam();
    constexpr int32_t w = 3;
    open(fixtures::windowLossless());
    form_.Edit1->setFocus();
    int runs = 0;
    QObject::connect(form_.Button1, &QPushButton::clicked, [&runs] { ++runs; });
    bool controlsOff = false;
    windowtest::RunHold hold(stopAfter, [&] {
        controlsOff = !form_.Button1->isEnabled() && !form_.Edit1->isEnabled() &&
                      !form_.MediaPlayer1->isEnabled() && !form_.OpenAVI1->isEnabled() &&
                      !form_.SaveBMP1->isEnabled();
        pressDuringTheRun();
    });
    hold_ = &hold;
    go(w);
    hold_ = nullptr;
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(hold.acted());
    EXPECT_TRUE(controlsOff) << "the controls that would change the run look disabled";
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(form_.Edit1->text(), QString::number(w));
    EXPECT_TRUE(failures_.empty());
    // Back after the run, and the focus where it was.
    EXPECT_TRUE(form_.Button1->isEnabled());
    EXPECT_TRUE(form_.Edit1->isEnabled());
    EXPECT_TRUE(form_.MediaPlayer1->isEnabled());
    EXPECT_TRUE(form_.SaveBMP1->isEnabled());
    EXPECT_TRUE(form_.Edit1->hasFocus());

    // The player stays where the run stopped; the result keeps its full size, the
    // strips taken, and white beyond them.
    EXPECT_EQ(position(), stopAfter);
    ASSERT_TRUE(form_.Image1->hasPicture());
    ASSERT_EQ(result().width(), w * kFrames);
    EXPECT_EQ(form_.Image1->width(), w * kFrames);
    ASSERT_EQ(result().record().strips.size(), std::size_t(stopAfter));
    for (int32_t i = 0; i < stopAfter; ++i) {
        EXPECT_TRUE(fixtures::bandShowsFrame(result(), i, w, i + 1, 3)) << i;
    }
    for (int32_t y = 0; y < result().height(); ++y) {
        for (int32_t x = w * stopAfter; x < result().width(); ++x) {
            ASSERT_EQ(result().row(y)[x], ResultImage::kWhite) << x << "," << y;
        }
    }
    EXPECT_EQ(tipAt(inStrip(stopAfter - 1)),
              QString("Frame %1 · 0:00.%2").arg(stopAfter).arg(stopAfter * 40, 3, 10, QChar('0')));
    EXPECT_EQ(tipAt(QPoint(w * stopAfter + 1, 10)), QString());
    // Saved as any result is.
    const fixtures::TempFolder dir("stopped");
    const std::string file = dir.path("stopped.bmp");
    lumirack::saveResult(form_.Image1->picture(), QString::fromStdString(file),
                         *form_.MediaPlayer1);
    EXPECT_EQ(std::filesystem::file_size(file), 54u + 4u * w * kFrames * result().height());
}

INSTANTIATE_TEST_SUITE_P(AfterStrips, EscTest, testing::Values(1, 6),
                         [](const auto& info) { return "Strip" + std::to_string(info.param); });

}  // namespace
