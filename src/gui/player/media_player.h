// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `TMediaPlayer`: the player bar (play, pause, stop, step, back), a view over a
// Player it is given: it draws the buttons and acts on the player, whose owner
// (the window) keeps it, and closes it, past the bar's life. The video goes into
// the panel given by setDisplay().

#include <QTimer>
#include <QWidget>

#include "video/player.h"

namespace lumirack {
class DisplaySurface;
}

class TPanel;

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TMediaPlayer(lumirack::Player& player, QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // The panel the video is drawn into (`Display`).
    void setDisplay(TPanel* panel);
    TPanel* display() const { return panel_; }

    QString fileName() const;
    void setFileName(const QString& name);

    // Throws EMCIDeviceError when the file cannot be opened.
    void open();
    void close();

    // As the bar's buttons do, but called by the program; these throw
    // EMCIDeviceError "No MCI device open" when nothing is open.
    void play();
    void pause();
    void stop();
    void step();
    void back();
    // To a position, as a step moves (a play ends and the bar says so).
    void moveTo(int32_t position);
    int32_t length();
    int32_t position();

    int32_t frames() const { return player_.frames(); }
    void setFrames(int32_t frames) { player_.setFrames(frames); }
    int error() const { return player_.error(); }
    lumirack::PlayerMode mode() const { return player_.mode(); }

    // The player the bar shows.
    lumirack::Player& player() { return player_; }
    const lumirack::Player& player() const { return player_; }

    // A capture run takes the device to another thread, drawing into `surface`:
    // until endRun() the bar looks disabled, does nothing, and touches neither the
    // player nor the device (a play is stopped first). endRun() gives the device
    // back to the bar's panel, which then shows where the run left it.
    void beginRun(lumirack::DisplaySurface& surface);
    void endRun();
    bool inRun() const { return inRun_; }

    // Where button b lies in the bar.
    QRect buttonRect(lumirack::PlayerButton b) const;

    QSize sizeHint() const override;

signals:
    // Play ended by itself (the device reached the end).
    void notify();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Runs a command of the player, then follows its mode and repaints.
    void run(void (lumirack::Player::*command)());
    void clickButton(lumirack::PlayerButton b);
    void onTick();
    void syncTimer();
    void bindDisplay();
    int buttonAt(const QPoint& pos) const;

    lumirack::Player& player_;
    TPanel* panel_ = nullptr;
    QTimer timer_;
    int pressed_ = -1;
    int focused_ = 0;
    bool inRun_ = false;
};
