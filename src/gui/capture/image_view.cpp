// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/capture/image_view.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>
#include <limits>

#include "gui/capture/strip_tip.h"

// With ClickFocus, only a click focuses the view, and Tab never does; the keys and the marker
// drawing both depend on having focus.
TImage::TImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
}

namespace {

// A very wide result lies beyond what a widget coordinate reaches.
constexpr int64_t kMaxCoordinate = std::numeric_limits<int>::max() / 2;

}  // namespace

// A new picture is handed over in full, up to its width, and the marker is cleared, because its
// strip index belonged to the old record.
void TImage::setPicture(std::unique_ptr<lumirack::ResultImage> picture) {
    picture_ = std::move(picture);
    handedOver_ = picture_ ? picture_->width() : 0;
    marker_ = -1;
    update();
}

// Only the band between the old and new hand-over is repainted, clipped to kMaxCoordinate: going
// from 40 to 60 columns repaints x 40 to 60, and going from the full width to 0 repaints
// everything.
void TImage::handOverColumns(int64_t columns) {
    if (!picture_) {
        return;
    }
    const int64_t before = handedOver_;
    handedOver_ = std::clamp<int64_t>(columns, 0, picture_->width());
    const int64_t left = std::min(std::min(before, handedOver_), kMaxCoordinate);
    const int64_t right = std::min(std::max(before, handedOver_), kMaxCoordinate);
    if (right > left) {
        update(QRect(int(left), 0, int(right - left), picture_->height()));
    }
}

int32_t TImage::stripCount() const {
    return picture_ ? int32_t(picture_->record().strips.size()) : 0;
}

int32_t TImage::stripAt(const QPoint& pos) const {
    if (!picture_ || pos.y() < 0 || pos.y() >= picture_->height()) {
        return -1;
    }
    // Points above or below the picture give -1; any x is left to the record's own lookup.
    return picture_->record().stripAt(pos.x());
}

QRect TImage::stripRect(int32_t strip) const {
    if (strip < 0 || strip >= stripCount()) {
        return {};
    }
    const int64_t w = picture_->record().stripWidth;
    // Both edges are clamped so the int conversion cannot overflow; a strip that starts past
    // kMaxCoordinate gets a zero-width rectangle.
    const int64_t left = std::min(int64_t(strip) * w, kMaxCoordinate);
    return QRect(int(left), 0, int(std::min(w, kMaxCoordinate - left)), picture_->height());
}

QRect TImage::markerRect() const {
    if (marker_ < 0) {
        return {};
    }
    // Around the strip, not over it, so that even a strip one pixel wide shows.
    return stripRect(marker_).adjusted(-1, 0, 1, 0);
}

void TImage::setMarker(int32_t strip) {
    // The old rectangle is repainted before the change and the new one after it, so the old
    // outline is erased and the new one drawn.
    update(markerRect());
    marker_ = strip;
    update(markerRect());
    // The scroll box follows the marker.
    QWidget* viewport = parentWidget();
    // The box is the grandparent because a QScrollArea puts its widget inside a viewport. The x
    // margin of half the width plus one brings the whole marked strip into view.
    if (auto* box = qobject_cast<QScrollArea*>(viewport ? viewport->parentWidget() : nullptr)) {
        const QRect r = markerRect();
        box->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, 0);
    }
}

bool TImage::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int32_t strip = stripAt(help->pos());
        // With no strip under the pointer, any tip still shown is hidden.
        if (strip < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const lumirack::StripRecord& record = picture_->record();
        // Shown until the pointer leaves the strip; the next one asks anew.
        QToolTip::showText(
            help->globalPos(),
            lumirack::stripTip(record.strips[std::size_t(strip)].frame, record.frameRate), this,
            stripRect(strip));
        return true;
    }
    return QWidget::event(event);
}

void TImage::paintEvent(QPaintEvent* event) {
    if (!picture_ || picture_->empty()) {
        return;
    }
    QPainter painter(this);
    const QRect whole(0, 0, picture_->width(), picture_->height());
    const QRect damaged = event->rect() & whole;
    // Only the columns handed over are read, for the run's thread may be writing the
    // rest: the image Qt is given holds no others.
    const int ready = int(std::min<int64_t>(handedOver_, whole.width()));
    // The columns already handed over are drawn from the pixels; the rest of the damaged area is
    // filled with white below.
    const QRect own = damaged & QRect(0, 0, ready, whole.height());
    if (!own.isEmpty()) {
        // A view of the result's own pixels: the result may be very wide, so no copy.
        const QImage view(reinterpret_cast<const uchar*>(picture_->data()), ready,
                          picture_->height(), qsizetype(picture_->width()) * 4,
                          QImage::Format_RGB32);
        painter.drawImage(own.topLeft(), view, own);
    }
    const QRect pending = damaged & QRect(ready, 0, whole.width() - ready, whole.height());
    if (!pending.isEmpty()) {
        painter.fillRect(pending, QColor(lumirack::ResultImage::kWhite));
    }
    // The marker belongs to the view only: the result's pixels stay as they are.
    if (hasFocus() && marker_ >= 0) {
        // The rectangle shrinks by one pixel because a one-pixel pen's outline runs one pixel past
        // the right and bottom edges. Black dashes over solid white keep the marker visible on any
        // colour.
        const QRect r = markerRect().adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(r);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(r);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only the left button chooses a strip; any other button goes to QWidget.
    const int32_t strip = stripAt(event->position().toPoint());
    if (strip >= 0) {
        setMarker(strip);
        emit stripChosen(strip);
    }
}

void TImage::keyPressEvent(QKeyEvent* event) {
    const int32_t count = stripCount();
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (count > 0) {
                const int32_t by = event->key() == Qt::Key_Left ? -1 : 1;
                // The first arrow press marks strip 0 whichever arrow it is; after that, moves
                // stop at the first and last strips.
                setMarker(marker_ < 0 ? 0 : std::clamp(marker_ + by, 0, count - 1));
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (marker_ >= 0) {
                emit stripChosen(marker_);
            }
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

// The marker is drawn only while the view has focus, so gaining or losing focus repaints its
// rectangle.
void TImage::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update(markerRect());
}

void TImage::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update(markerRect());
}
