// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/player/media_player.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/player/panel.h"

using lumirack::PlayerButton;

namespace {

// Buttons lie left to right in PlayerButton order, so int(button) is the index used by
// buttonRect(), pressed_ and focused_.
constexpr int kButtons = lumirack::kPlayerButtonCount;

QColor glyphColour(PlayerButton b) {
    switch (b) {
        case PlayerButton::Play:
            return QColor(0, 128, 0);
        case PlayerButton::Pause:
            return QColor(224, 192, 0);
        case PlayerButton::Stop:
            return QColor(192, 0, 0);
        case PlayerButton::Step:
        case PlayerButton::Back:
            return QColor(0, 0, 192);
    }
    // Reached only for a value outside the enumerators handled above.
    return Qt::black;
}

// The glyph of button b as a path, in a box of the given size around its centre.
QPainterPath glyph(PlayerButton b, const QRectF& box) {
    QPainterPath path;
    // The glyph is scaled to the box's shorter side, so a wide button keeps the same symbol; h is
    // half that side and sets every glyph's height.
    const qreal s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    const qreal h = s * 0.5;  // glyph height
    auto triangle = [&](qreal left, qreal right) {
        // Points towards `right`.
        QPolygonF t;
        // The fourth point repeats the first to close the outline, which matters when a disabled
        // glyph is stroked rather than filled.
        t << QPointF(left, c.y() - h / 2) << QPointF(right, c.y()) << QPointF(left, c.y() + h / 2)
          << QPointF(left, c.y() - h / 2);
        path.addPolygon(t);
    };
    auto bar = [&](qreal left, qreal width) {
        path.addRect(QRectF(left, c.y() - h / 2, width, h));
    };
    switch (b) {
        case PlayerButton::Play:
            triangle(c.x() - h / 3, c.x() + h / 3);
            break;
        case PlayerButton::Pause:
            // Two bars h/4 wide, their outer edges h/2.5 left and right of the centre.
            bar(c.x() - h / 2.5, h / 4);
            bar(c.x() + h / 2.5 - h / 4, h / 4);
            break;
        case PlayerButton::Stop:
            path.addRect(QRectF(c.x() - h / 2.4, c.y() - h / 2.4, h / 1.2, h / 1.2));
            break;
        case PlayerButton::Step:
            // Step is a right-pointing triangle with a bar after it; Back mirrors it, since its
            // triangle's left is greater than its right and so points left.
            triangle(c.x() - h / 2.5, c.x() + h / 6);
            bar(c.x() + h / 4, h / 6);
            break;
        case PlayerButton::Back:
            bar(c.x() - h / 4 - h / 6, h / 6);
            triangle(c.x() + h / 2.5, c.x() - h / 6);
            break;
    }
    return path;
}

}  // namespace

TMediaPlayer::TMediaPlayer(lumirack::Player& player, QWidget* parent)
    : QWidget(parent), player_(player) {
    // StrongFocus lets the arrow keys move between buttons; the opaque attribute holds because
    // paintEvent() fills the whole rect.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A single shot: syncTimer() restarts it after every command and tick with the time to the
    // next frame, so the interval follows the player's clock.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TMediaPlayer::onTick);
}

TMediaPlayer::~TMediaPlayer() {
    // Stopped first so that no onTick() reaches the player while the bar is being destroyed.
    timer_.stop();
    // The panel the bar bound may go before the player does; the player itself is
    // its owner's to close.
    if (!inRun_) {
        player_.device().setDisplay(nullptr);
    }
}

QSize TMediaPlayer::sizeHint() const {
    return QSize(141, 30);
}

void TMediaPlayer::setDisplay(TPanel* panel) {
    // The old panel's resized and destroyed signals must no longer reach this bar once it shows
    // another panel.
    if (panel_) {
        disconnect(panel_, nullptr, this, nullptr);
    }
    panel_ = panel;
    bindDisplay();
    if (panel_) {
        connect(panel_, &TPanel::resized, this, [this] {
            // During a run the device is not the bar's; endRun() draws anew.
            if (!inRun_) {
                player_.device().redraw();
            }
        });
        // When the panel goes, the device is unbound outside a run, so it keeps no pointer to the
        // gone surface; during a run, endRun() binds whatever is left.
        connect(panel_, &QObject::destroyed, this, [this] {
            panel_ = nullptr;
            bindDisplay();
        });
    }
}

void TMediaPlayer::bindDisplay() {
    if (!inRun_) {
        player_.device().setDisplay(panel_ ? &panel_->surface() : nullptr);
    }
}

void TMediaPlayer::beginRun(lumirack::DisplaySurface& surface) {
    // Playback and the timer stop before the device is handed to the run's surface, so no tick
    // drives the player meanwhile; clearing pressed_ makes a release during the run click nothing.
    player_.stopPlayback();
    timer_.stop();
    pressed_ = -1;
    player_.device().setDisplay(&surface);
    inRun_ = true;
    setEnabled(false);
    update();
}

void TMediaPlayer::endRun() {
    // Cleared before bindDisplay(), which does nothing while inRun_ is set.
    inRun_ = false;
    bindDisplay();
    setEnabled(true);
    update();
}

QString TMediaPlayer::fileName() const {
    return QString::fromStdString(player_.fileName);
}

void TMediaPlayer::setFileName(const QString& name) {
    player_.fileName = name.toStdString();
}

void TMediaPlayer::open() {
    timer_.stop();
    try {
        // On failure the bar still repaints to show the player's state after the failed open, then
        // passes the exception on.
        player_.open();
    } catch (...) {
        update();
        throw;
    }
    update();
}

void TMediaPlayer::close() {
    timer_.stop();
    player_.close();
    update();
}

void TMediaPlayer::run(void (lumirack::Player::*command)()) {
    (player_.*command)();
    // The command may change the mode: play starts the timer, pause and stop end it.
    syncTimer();
    update();
}

void TMediaPlayer::play() {
    run(&lumirack::Player::play);
}

void TMediaPlayer::pause() {
    run(&lumirack::Player::pause);
}

void TMediaPlayer::stop() {
    run(&lumirack::Player::stop);
}

void TMediaPlayer::step() {
    run(&lumirack::Player::step);
}

void TMediaPlayer::back() {
    run(&lumirack::Player::back);
}

void TMediaPlayer::moveTo(int32_t position) {
    player_.moveTo(position);
    syncTimer();
    update();
}

int32_t TMediaPlayer::length() {
    return player_.length();
}

int32_t TMediaPlayer::position() {
    return player_.position();
}

void TMediaPlayer::syncTimer() {
    if (player_.mode() == lumirack::PlayerMode::Playing) {
        timer_.start(player_.timeToNextFrame(lumirack::Player::Clock::now()));
    } else {
        timer_.stop();
    }
}

void TMediaPlayer::onTick() {
    // tick() reports whether play reached its end; a frame itself is drawn by the device into the
    // panel, so only the end repaints the bar and emits notify().
    const bool ended = player_.tick();
    syncTimer();
    if (ended) {
        update();
        emit notify();
    }
}

void TMediaPlayer::clickButton(PlayerButton b) {
    player_.click(b);
    syncTimer();
    update();
}

QRect TMediaPlayer::buttonRect(PlayerButton b) const {
    // Neighbours share their border column: at 141 wide, x = 0, 28, 56, 84, 112.
    const int i = int(b);
    const int left = i * (width() - 1) / kButtons;
    const int right = (i + 1) * (width() - 1) / kButtons;
    // right - left + 1 takes in the shared border column: at 141 wide, each button is 29 pixels
    // wide and the last ends at x = 140.
    return QRect(left, 0, right - left + 1, height());
}

int TMediaPlayer::buttonAt(const QPoint& pos) const {
    for (int i = 0; i < kButtons; ++i) {
        // A shared border column lies in two rects; the first match wins, so it belongs to the
        // left button.
        if (buttonRect(PlayerButton(i)).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void TMediaPlayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    // Covers the whole widget, as the opaque-paint attribute requires.
    p.fillRect(rect(), pal.color(QPalette::Button));
    for (int i = 0; i < kButtons; ++i) {
        const PlayerButton b = PlayerButton(i);
        const QRect r = buttonRect(b);
        // A disabled bar (during a run) shows every button disabled.
        const bool enabled = isEnabled() && player_.enabled(b);
        const bool down = pressed_ == i && enabled;
        // A button: black outline, with a raised (or, pressed, sunken) bevel inside.
        p.setPen(pal.color(QPalette::Shadow));
        // Shrunk by one because a one-pixel pen outline covers one column and row beyond the rect.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect inner = r.adjusted(1, 1, -1, -1);
        p.setPen(down ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
        p.drawLine(inner.topLeft(), inner.topRight() - QPoint(1, 0));
        p.drawLine(inner.topLeft(), inner.bottomLeft() - QPoint(0, 1));
        p.setPen(down ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
        p.drawLine(inner.bottomLeft(), inner.bottomRight());
        p.drawLine(inner.topRight(), inner.bottomRight());

        // Pressed, the glyph shifts one pixel down and right, matching the sunken bevel.
        QRectF box = QRectF(inner).adjusted(2, 2, -2, -2);
        if (down) {
            box.translate(1, 1);
        }
        const QPainterPath path = glyph(b, box);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (enabled) {
            p.fillPath(path, glyphColour(b));
        } else {
            // A disabled glyph is outlined in the dark colour instead of being filled.
            p.strokePath(path, QPen(pal.color(QPalette::Dark), 1));
        }
        // Antialiasing is switched off again so the next button's outline and bevel stay
        // pixel-sharp.
        p.setRenderHint(QPainter::Antialiasing, false);
        if (hasFocus() && focused_ == i) {
            p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
            p.drawRect(inner.adjusted(2, 2, -3, -3));
        }
    }
}

void TMediaPlayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int i = buttonAt(event->position().toPoint());
    // A disabled button does not react to the mouse.
    if (i >= 0 && player_.enabled(PlayerButton(i))) {
        pressed_ = i;
        focused_ = i;
        update();
    }
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ < 0) {
        return;
    }
    // The click fires only if the release is over the button that was pressed; releasing elsewhere
    // only unpresses it.
    const int i = pressed_;
    pressed_ = -1;
    update();
    if (buttonAt(event->position().toPoint()) == i) {
        clickButton(PlayerButton(i));
    }
}

void TMediaPlayer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // Adding kButtons - 1 keeps the value non-negative: from 0 it wraps to the last
            // button.
            focused_ = (focused_ + kButtons - 1) % kButtons;
            update();
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focused_ = (focused_ + 1) % kButtons;
            update();
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Space, Return and Enter hand the focused button to clickButton().
            clickButton(PlayerButton(focused_));
            break;
        default:
            // Other keys go to QWidget, so the parent can still see them.
            QWidget::keyPressEvent(event);
    }
}

void TMediaPlayer::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the dotted focus rectangle appears or disappears with focus.
    update();
}

void TMediaPlayer::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
