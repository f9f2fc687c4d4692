// SPDX-License-Identifier: GPL-3.0-or-later
// The player's state: which buttons each event enables, the step rules, play's
// clock and its end, and what happens with nothing open.

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/fixtures.h"
#include "video/display_surface.h"
#include "video/player.h"

using namespace lumirack;
using B = PlayerButton;

namespace {

// The file name carries the frame count, so each length gets its own fixture; the default 30
// frames at 25 fps is what the step and end positions below are counted against.
std::string video(int frames = 30) {
    return fixtures::makeVideo({"player-" + std::to_string(frames) + ".avi",
                                320,
                                240,
                                frames,
                                "25",
                                {"-c:v", "mjpeg", "-q:v", "4"},
                                ""});
}

// The enabled state of play, pause, stop, step, back, as a string like "P-S.." where
// a letter is enabled and "-" disabled.
std::string buttons(const Player& p) {
    std::string s;
    // Button i takes letter i of names, so these letters must follow the order of PlayerButton; an
    // enabled button shows its letter, a disabled one a dash.
    const char names[] = "PpsSB";
    for (int i = 0; i < kPlayerButtonCount; ++i) {
        s += p.enabled(PlayerButton(i)) ? names[i] : '-';
    }
    return s;
}

class PlayerTest : public testing::Test {
protected:
    // The display is set before open so that the opened file draws onto panel_, which the
    // failed-open test then inspects.
    void SetUp() override {
        player_.device().setDisplay(&panel_);
        player_.fileName = video();
        player_.open();
    }
    DisplaySurface panel_{320, 240};
    Player player_;
};

TEST(PlayerClosed, EveryButtonDisabledAndCommandsRaise) {
    Player p;
    EXPECT_EQ(buttons(p), "-----");
    EXPECT_EQ(p.mode(), PlayerMode::NotReady);
    // Each command is called through a member pointer, and each must raise the same error with the
    // same message.
    for (auto command :
         {&Player::play, &Player::pause, &Player::stop, &Player::step, &Player::back}) {
        try {
            (p.*command)();
            // Reached only when the command returned instead of raising.
            ADD_FAILURE() << "no failure";
        } catch (const EMCIDeviceError& e) {
            EXPECT_STREQ(e.what(), "No MCI device open");
        }
    }
    EXPECT_THROW(p.length(), EMCIDeviceError);
    // A click on a disabled button does nothing, so it cannot raise either.
    EXPECT_NO_THROW(p.click(B::Play));
}

// Rows run in order, each starting from the state the row before left: Pause toggles Playing and
// Paused, while Step and Back both end in Stopped.
TEST_F(PlayerTest, AutoEnableTable) {
    EXPECT_EQ(buttons(player_), "P--SB");
    EXPECT_EQ(player_.mode(), PlayerMode::Stopped);

    const struct {
        B click;
        const char* after;
        PlayerMode mode;
    } table[] = {
        {B::Play, "-psSB", PlayerMode::Playing},  {B::Pause, "PpsSB", PlayerMode::Paused},
        {B::Pause, "PpsSB", PlayerMode::Playing}, {B::Stop, "P--SB", PlayerMode::Stopped},
        {B::Pause, "P--SB", PlayerMode::Stopped},  // disabled: nothing happens
        {B::Play, "-psSB", PlayerMode::Playing},  {B::Step, "P--SB", PlayerMode::Stopped},
        {B::Play, "-psSB", PlayerMode::Playing},  {B::Back, "P--SB", PlayerMode::Stopped},
    };
    for (const auto& row : table) {
        player_.click(row.click);
        EXPECT_EQ(buttons(player_), row.after) << "after clicking " << int(row.click);
        EXPECT_EQ(player_.mode(), row.mode) << "after clicking " << int(row.click);
    }
}

TEST_F(PlayerTest, CloseDisablesAll) {
    player_.click(B::Play);
    player_.close();
    EXPECT_EQ(buttons(player_), "-----");
    EXPECT_FALSE(player_.isOpen());
}

// The step count is the frame count over ten in whole numbers: 30 frames give 3, and 9 give 0, so
// a step then leaves the position at 0.
TEST_F(PlayerTest, StepCountIsATenthOfTheLength) {
    EXPECT_EQ(player_.frames(), 3);
    player_.fileName = video(9);
    player_.open();
    EXPECT_EQ(player_.frames(), 0);
    player_.step();
    EXPECT_EQ(player_.position(), 0);
}

// With a step of 28 on 30 frames: 0 to 28, then 56 is held at the end, 30, then a step from the
// end starts at 0 and lands on 28. Back from 28 by 100 stops at 0.
TEST_F(PlayerTest, StepAtTheEndStartsAgainBackDoesNotWrap) {
    player_.setFrames(7);
    player_.back();
    EXPECT_EQ(player_.position(), 0);  // back has no rewind
    player_.setFrames(28);
    player_.step();
    EXPECT_EQ(player_.position(), 28);
    player_.step();
    EXPECT_EQ(player_.position(), 30);  // stops at the end
    player_.step();
    EXPECT_EQ(player_.position(), 28);  // from the start again
    player_.setFrames(100);
    player_.back();
    EXPECT_EQ(player_.position(), 0);
}

// At 25 frames a second, 405 ms is 10.125 frames, so about 10; 5 s is 125 frames, past the
// 30-frame end, so tick reports the end, leaves the position at 30 and stops.
TEST_F(PlayerTest, PlayRunsOnTheClockAndReportsItsEnd) {
    const auto start = Player::Clock::now();
    player_.click(B::Play);
    EXPECT_FALSE(player_.tick(start + std::chrono::milliseconds(10)));
    EXPECT_FALSE(player_.tick(start + std::chrono::milliseconds(405)));
    EXPECT_NEAR(player_.position(), 10, 1);  // 25 frames a second
    EXPECT_TRUE(player_.tick(start + std::chrono::seconds(5)));
    EXPECT_EQ(player_.position(), 30);
    EXPECT_EQ(player_.mode(), PlayerMode::Stopped);
    EXPECT_EQ(buttons(player_), "P--SB");
    // Play from the end starts at the beginning.
    player_.click(B::Play);
    EXPECT_EQ(player_.position(), 0);
}

// After pause, a tick far later still reports no end and leaves the position where it was.
TEST_F(PlayerTest, PauseHoldsThePosition) {
    const auto start = Player::Clock::now();
    player_.click(B::Play);
    player_.tick(start + std::chrono::milliseconds(200));
    player_.click(B::Pause);
    const int32_t held = player_.position();
    EXPECT_FALSE(player_.tick(start + std::chrono::seconds(10)));
    EXPECT_EQ(player_.position(), held);
}

// A failed open raises, leaves the player closed with every button disabled, and the panel
// repainted as its face.
TEST_F(PlayerTest, FailedOpenLeavesNothingOpen) {
    player_.fileName = fixtures::dir() + "/no-such-file.avi";
    EXPECT_THROW(player_.open(), EMCIDeviceError);
    EXPECT_FALSE(player_.isOpen());
    EXPECT_EQ(buttons(player_), "-----");
    // The panel shows its face again.
    EXPECT_EQ(panel_.pixel(160, 120), panel_.colours().face);
    // The bevel: highlight along the top and left edges, shadow along the right and bottom.
    EXPECT_EQ(panel_.pixel(0, 0), panel_.colours().highlight);
    EXPECT_EQ(panel_.pixel(319, 0), panel_.colours().shadow);
    EXPECT_EQ(panel_.pixel(0, 239), panel_.colours().highlight);
    EXPECT_EQ(panel_.pixel(160, 239), panel_.colours().shadow);
}

}  // namespace
