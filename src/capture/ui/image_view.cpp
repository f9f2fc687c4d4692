// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ui/image_view.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(std::unique_ptr<lumirack::ResultImage> picture) {
    picture_ = std::move(picture);
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    if (!picture_ || picture_->empty()) {
        return;
    }
    QPainter painter(this);
    // A view of the result's own pixels: the result may be very wide, so no copy.
    const QImage view(reinterpret_cast<const uchar*>(picture_->data()), picture_->width(),
                      picture_->height(), qsizetype(picture_->width()) * 4, QImage::Format_RGB32);
    const QRect damaged = event->rect() & view.rect();
    if (!damaged.isEmpty()) {
        painter.drawImage(damaged.topLeft(), view, damaged);
    }
}
