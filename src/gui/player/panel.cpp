// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/player/panel.h"

#include <QPaintEvent>
#include <QPainter>

TPanel::TPanel(QWidget* parent) : QWidget(parent), surface_(0, 0) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    surface_.setChangedHandler([this] {
        // repaint(), not update(): a step's frame is on screen before the step returns.
        if (isVisible()) {
            repaint();
        }
    });
}

void TPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The QImage wraps the surface's pixels, 4 bytes each with rows width * 4 apart, and is used
    // only during this paint.
    const QImage view(reinterpret_cast<const uchar*>(surface_.pixels()), surface_.width(),
                      surface_.height(), surface_.width() * 4, QImage::Format_RGB32);
    // Only the damaged part that the surface covers is drawn.
    const QRect damaged = event->rect() & view.rect();
    painter.drawImage(damaged.topLeft(), view, damaged);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize to the same size leaves the surface alone and emits nothing, so drawers redraw only
    // on a real change.
    if (surface_.width() != width() || surface_.height() != height()) {
        surface_.resize(width(), height());
        emit resized();
    }
}
