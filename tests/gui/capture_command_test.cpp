// SPDX-License-Identifier: GPL-3.0-or-later
// "Go!" in the window: the result shown in the scroll box, what the width box
// accepts, and the run's failures, over real videos opened through Open AVI.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>

#include "base/errors.h"
#include "gui/capture/image_view.h"
#include "gui/file_dialog.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/videos.h"
#include "window_run.h"

using lumirack::PlayerButton;
using lumirack::PlayerMode;
using lumirack::ResultImage;

namespace {

constexpr int kFrames = fixtures::kWindowFrames;

std::string lossless() {
    return fixtures::windowLossless();
}

// Each window is built with `services()`, whose dialog answer calls whatever `answer_` holds at
// that moment. `answer_` is declared before `form_`, so it is constructed before the window that
// refers to it.
class CaptureCommandTest : public testing::Test {
protected:
    void SetUp() override { form_.show(); }

    lumirack::WindowServices services() {
        lumirack::WindowServices s;
        // The responder is looked up at answer time, so an `open()` that reassigns `answer_`
        // changes what the next Open AVI receives without rebuilding the window.
        s.answerDialog = [this](const TFileDialog& d) { return answer_(d); };
        return s;
    }

    void open(const std::string& path) {
        // The path is captured by value, so the responder still holds it after the caller's string
        // has gone.
        answer_ = [path](const TFileDialog&) {
            return std::optional<QString>(QString::fromStdString(path));
        };
        form_.OpenAVI1Click(nullptr);
    }

    // "Go!", and the run to its end.
    void go(const QString& width) {
        form_.Edit1->setText(width);
        form_.Button1Click(nullptr);
        // An ASSERT inside a void helper ends only this helper on failure; the calling test goes
        // on with its later checks.
        ASSERT_TRUE(windowtest::waitForRun(form_)) << "the run did not end";
    }

    // Dereferences the picture without checking, so callers use it only after a run has produced
    // one or after `hasPicture()` held.
    const ResultImage& result() const { return *form_.Image1->picture(); }

    TFileDialog::Responder answer_;
    TForm1 form_{services()};
};

TEST_F(CaptureCommandTest, ResultShowsInTheScrollBoxAtItsSize) {
    open(lossless());
    go("10");
    ASSERT_TRUE(form_.Image1->hasPicture());
    // The result is one band of the given width per frame, so a width of 10 gives 10 times
    // `kFrames` columns.
    EXPECT_EQ(result().width(), 10 * kFrames);
    EXPECT_EQ(result().height(), 237);
    EXPECT_EQ(form_.Image1->size(), QSize(10 * kFrames, 237));
    for (int i = 0; i < kFrames; ++i) {
        // Band i comes from frame i + 1, except that the last band has no later frame and shows
        // frame `kFrames - 1`, the same frame as the band before it.
        EXPECT_TRUE(fixtures::bandShowsFrame(result(), i, 10, std::min(i + 1, kFrames - 1), 3));
    }
    // The bar's frame count stays at 1 after the run, whatever width was used.
    EXPECT_EQ(form_.MediaPlayer1->frames(), 1);
    // Afterwards the bar's step moves one frame.
    form_.MediaPlayer1->player().click(PlayerButton::Step);
    EXPECT_EQ(form_.MediaPlayer1->position(), 1);
}

TEST_F(CaptureCommandTest, WideResultScrollsAndASecondRunReplacesIt) {
    open(lossless());
    go("40");
    // Lets the scroll box lay out the new, wider view before its scroll bar range is read.
    QApplication::processEvents();
    const QScrollBar* bar = form_.ScrollBox1->horizontalScrollBar();
    // The range ends where the result's right edge meets the viewport's, so the maximum is the
    // result's width minus the visible width.
    EXPECT_EQ(bar->maximum(), 40 * kFrames - form_.ScrollBox1->viewport()->width());
    // The picture's address is kept so that the second run can be shown to bring a different
    // object rather than rewrite this one.
    const ResultImage* first = form_.Image1->picture();
    // The same size again, from another starting frame: the view shows the new one.
    go("40");
    EXPECT_NE(form_.Image1->picture(), first);
    EXPECT_TRUE(fixtures::bandShowsFrame(result(), 0, 40, 1, 3));
    go("3");
    EXPECT_EQ(result().width(), 3 * kFrames);
    EXPECT_EQ(form_.Image1->width(), 3 * kFrames);
    EXPECT_TRUE(fixtures::bandShowsFrame(result(), 0, 3, 1, 3));
}

TEST_F(CaptureCommandTest, WidthBoxTexts) {
    open(lossless());
    // In each row, width is the band width the text must give. -1 marks a text that is refused: it
    // throws and leaves the view and the bar as they were. A leading space or plus sign is
    // accepted, and "x4" reads as 4; a trailing space or minus sign is refused.
    struct {
        const char* text;
        int32_t width;  // -1: refused, nothing changes
    } rows[] = {{" 5", 5}, {"+2", 2}, {"x4", 4}, {"0", 0}, {"abc", -1}, {"5 ", -1}, {"-3", -1}};
    for (const auto& row : rows) {
        const QSize before = form_.Image1->size();
        const ResultImage* picture = form_.Image1->picture();
        // Set before every row, so that a refused row can be checked to leave the frame count at
        // exactly 5.
        form_.MediaPlayer1->setFrames(5);
        const int32_t position = form_.MediaPlayer1->position();
        if (row.width < 0) {
            // The conversion error escapes from `go` before its wait, so the helper's own
            // assertion is never reached.
            EXPECT_THROW(go(row.text), lumirack::EConvertError) << row.text;
            EXPECT_EQ(form_.Image1->size(), before) << row.text;
            EXPECT_EQ(form_.Image1->picture(), picture) << row.text;
            EXPECT_EQ(form_.MediaPlayer1->frames(), 5) << row.text;
            EXPECT_EQ(form_.MediaPlayer1->position(), position) << row.text;
        } else {
            go(row.text);
            EXPECT_EQ(result().width(), row.width * kFrames) << row.text;
            // A width of 0 still steps n times.
            EXPECT_EQ(form_.MediaPlayer1->position(), (position + kFrames - 1) % kFrames + 1)
                << row.text;
        }
    }
}

TEST_F(CaptureCommandTest, NoVideoOpenLeavesTheResultAsItWas) {
    try {
        go("10");
        // Reached only if `go` did not throw.
        FAIL() << "no failure";
    } catch (const lumirack::EMCIDeviceError& e) {
        EXPECT_STREQ(e.what(), "No MCI device open");
    }
    EXPECT_FALSE(form_.Image1->hasPicture());
    EXPECT_EQ(form_.MediaPlayer1->frames(), 1);
    // A result from an earlier video stays when the next open fails.
    open(lossless());
    go("2");
    const ResultImage* kept = form_.Image1->picture();
    // A failed open leaves no device open, so the next "Go!" fails as it did before any open, and
    // the earlier picture stays.
    EXPECT_THROW(open(fixtures::dir() + "/no-such-video.avi"), lumirack::EMCIDeviceError);
    EXPECT_THROW(go("2"), lumirack::EMCIDeviceError);
    EXPECT_EQ(form_.Image1->picture(), kept);
}

TEST_F(CaptureCommandTest, TooLargeAResultFailsBeforeAnyStep) {
    open(lossless());
    // The largest `int32_t` as a band width makes the result too large; the error comes before any
    // step, so the position stays where open left it.
    EXPECT_THROW(go("2147483647"), lumirack::EOutOfResources);
    EXPECT_EQ(form_.MediaPlayer1->position(), 0);
    go("1");  // and the window goes on
    EXPECT_EQ(result().width(), kFrames);
}

TEST_F(CaptureCommandTest, RunDuringPlayStopsItAndTheBarSaysSo) {
    open(lossless());
    form_.MediaPlayer1->player().click(PlayerButton::Play);
    ASSERT_EQ(form_.MediaPlayer1->mode(), PlayerMode::Playing);
    go("1");
    EXPECT_EQ(form_.MediaPlayer1->mode(), PlayerMode::Stopped);
    EXPECT_TRUE(form_.MediaPlayer1->player().enabled(PlayerButton::Play));
    EXPECT_FALSE(form_.MediaPlayer1->player().enabled(PlayerButton::Pause));
    EXPECT_FALSE(form_.MediaPlayer1->player().enabled(PlayerButton::Stop));
}

TEST_F(CaptureCommandTest, OpenCancelledKeepsTheVideoAndASecondOpenReplacesIt) {
    open(lossless());
    // Three frames per step, so a single step moves from 0 to 3.
    form_.MediaPlayer1->setFrames(3);
    form_.MediaPlayer1->step();
    // An empty optional answers the dialog as cancelled.
    answer_ = [](const TFileDialog&) { return std::optional<QString>(); };
    form_.OpenAVI1Click(nullptr);
    EXPECT_EQ(form_.MediaPlayer1->position(), 3);
    const std::string other = fixtures::makeVideo(
        {"window-other.avi", 320, 240, 30, "25", {"-c:v", "mjpeg", "-q:v", "3"}, ""});
    open(other);
    // A second open swaps in the 30-frame video and rewinds to 0 but keeps the step count of 3 set
    // for the first video.
    EXPECT_EQ(form_.MediaPlayer1->length(), 30);
    EXPECT_EQ(form_.MediaPlayer1->position(), 0);
    EXPECT_EQ(form_.MediaPlayer1->frames(), 3);
    // Column 160 over rows 0 to 240 of the 320-pixel-wide panel identifies the frame shown, here
    // the new video's first.
    EXPECT_EQ(fixtures::identifyColumn(form_.pnlAVI->surface().pixels(), 320, 160, 0, 240), 0);
}

}  // namespace
