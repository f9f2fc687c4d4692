// SPDX-License-Identifier: GPL-3.0-or-later
// The player bar as a widget: its buttons' places, the mouse and the keyboard, the
// glyphs' colours, and play driven by the bar's own timer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "support/fixtures.h"

using lumirack::PlayerButton;
using lumirack::PlayerMode;

namespace {

std::string video() {
    // A 320 by 240 video of 20 frames at 25 a second.
    return fixtures::makeVideo({"bar.avi", 320, 240, 20, "25", {"-c:v", "mjpeg", "-q:v", "4"}, ""});
}

// The panel is the bar's display, so bar actions show up in `panel_`'s pixels. `player_` is
// declared before `bar_`, which is built over it.
class PlayerBarTest : public testing::Test {
protected:
    void SetUp() override {
        panel_.resize(320, 240);
        bar_.resize(bar_.sizeHint());
        bar_.setDisplay(&panel_);
        panel_.show();
        bar_.show();
    }

    void click(PlayerButton b) {
        // Press and release are sent straight to the bar at the button's centre, so the click is
        // handled before `click` returns.
        const QPointF at = bar_.buttonRect(b).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar_.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar_.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&bar_, &release);
    }

    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&bar_, &press);
    }

    int shownFrame() {
        // Reads the frame shown from column 160 over the panel's full height.
        return fixtures::identifyColumn(panel_.surface().pixels(), 320, 160, 0, 240);
    }

    // The most saturated colour in a button's glyph area.
    QColor glyphColour(PlayerButton b) {
        const QImage image = bar_.grab().toImage();
        // Inset by 4 pixels so that the button's border is not counted as glyph.
        const QRect r = bar_.buttonRect(b).adjusted(4, 4, -4, -4);
        // Starts from grey, whose saturation is 0, so a button with no coloured pixel reports
        // grey.
        QColor best(Qt::gray);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > best.hsvSaturation()) {
                    best = c;
                }
            }
        }
        return best;
    }

    lumirack::Player player_;
    TPanel panel_;
    TMediaPlayer bar_{player_};
};

TEST_F(PlayerBarTest, FiveButtonsShareTheirBorderColumns) {
    // Five 29-pixel buttons placed 28 apart overlap by one column: 4 × 28 + 29 = 141.
    EXPECT_EQ(bar_.sizeHint(), QSize(141, 30));
    const int lefts[] = {0, 28, 56, 84, 112};
    for (int i = 0; i < 5; ++i) {
        const QRect r = bar_.buttonRect(PlayerButton(i));
        EXPECT_EQ(r.left(), lefts[i]);
        EXPECT_EQ(r.width(), 29);
        EXPECT_EQ(r.height(), 30);
    }
}

TEST_F(PlayerBarTest, DisabledButtonsIgnoreTheMouse) {
    // A click on a disabled button leaves the bar in the NotReady state.
    click(PlayerButton::Play);  // nothing open: every button disabled
    EXPECT_EQ(bar_.mode(), PlayerMode::NotReady);
    bar_.setFileName(QString::fromStdString(video()));
    bar_.open();
    click(PlayerButton::Pause);  // disabled after open
    EXPECT_EQ(bar_.mode(), PlayerMode::Stopped);
}

TEST_F(PlayerBarTest, StepAndBackMoveTheVideoInThePanel) {
    bar_.setFileName(QString::fromStdString(video()));
    bar_.open();
    EXPECT_EQ(shownFrame(), 0);
    click(PlayerButton::Step);  // a tenth of 20 frames
    // Step and Back move by 2 frames here, and the panel follows the position.
    EXPECT_EQ(bar_.position(), 2);
    EXPECT_EQ(shownFrame(), 2);
    click(PlayerButton::Back);
    EXPECT_EQ(shownFrame(), 0);
}

TEST_F(PlayerBarTest, KeyboardMovesBetweenButtonsAndPresses) {
    bar_.setFileName(QString::fromStdString(video()));
    bar_.open();
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // play, pause, stop, step
    key(Qt::Key_Space);
    // The space key presses the focused Step button, moving 0 to 2 as the mouse does.
    EXPECT_EQ(bar_.position(), 2);
    key(Qt::Key_Right);  // back
    key(Qt::Key_Return);
    // Return presses Back, which undoes the step.
    EXPECT_EQ(bar_.position(), 0);
    key(Qt::Key_Right);  // wraps round to play
    key(Qt::Key_Space);
    EXPECT_EQ(bar_.mode(), PlayerMode::Playing);
}

TEST_F(PlayerBarTest, GlyphsAreColouredWhenEnabledAndGreyWhenNot) {
    for (int i = 0; i < 5; ++i) {
        // Before any open, every glyph has saturation below 40, so it reads as grey.
        EXPECT_LT(glyphColour(PlayerButton(i)).hsvSaturation(), 40) << i;
    }
    bar_.setFileName(QString::fromStdString(video()));
    bar_.open();
    const QColor play = glyphColour(PlayerButton::Play);
    // Play's glyph is green and Step's is blue once a video is open.
    EXPECT_GT(play.green(), play.red() + 60);
    const QColor step = glyphColour(PlayerButton::Step);
    EXPECT_GT(step.blue(), step.red() + 60);
    EXPECT_LT(glyphColour(PlayerButton::Stop).hsvSaturation(), 40);  // disabled
    click(PlayerButton::Play);
    const QColor stop = glyphColour(PlayerButton::Stop);
    // While playing, Stop turns red and Pause yellow: both red and green stand well above blue.
    EXPECT_GT(stop.red(), stop.green() + 60);
    const QColor pause = glyphColour(PlayerButton::Pause);
    EXPECT_GT(pause.red(), pause.blue() + 60);
    EXPECT_GT(pause.green(), pause.blue() + 60);
}

TEST_F(PlayerBarTest, PlayRunsToTheEndAndSaysSo) {
    bar_.setFileName(QString::fromStdString(video()));
    bar_.open();
    QSignalSpy ended(&bar_, &TMediaPlayer::notify);
    click(PlayerButton::Play);
    QElapsedTimer clock;
    clock.start();
    // Lets the bar's timer run for up to 10 seconds, handling events in 50 ms slices, until notify
    // fires.
    while (ended.isEmpty() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The end of play is reported exactly once.
    ASSERT_EQ(ended.size(), 1);
    // 20 frames at 25 a second take 0.8 s.
    EXPECT_GE(clock.elapsed(), 700);
    // The position ends at the length, 20, while the panel shows frame 19, the last one counting
    // from 0.
    EXPECT_EQ(bar_.position(), 20);
    EXPECT_EQ(shownFrame(), 19);
    // After play ends, the buttons are as in the stopped state: Play enabled and Stop disabled.
    EXPECT_TRUE(bar_.player().enabled(PlayerButton::Play));
    EXPECT_FALSE(bar_.player().enabled(PlayerButton::Stop));
}

}  // namespace
