// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `TImage`: shows the result image unscaled at its top-left corner. Where there is
// no picture, the widget paints nothing and its parent's background shows.
//
// The result is also a timeline: the pointer over a strip shows which frame it
// came from and when, a click chooses that strip, and with the view focused (a
// click gives it the focus; it is no tab stop) Left and Right move a marker from
// strip to strip and Enter chooses the marked one.

#include <QWidget>
#include <memory>

#include "slitscan/result_image.h"

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    bool hasPicture() const { return picture_ != nullptr; }
    const lumirack::ResultImage* picture() const { return picture_.get(); }
    lumirack::ResultImage* picture() { return picture_.get(); }
    // Replaces the picture and schedules a repaint of the whole view; the view may
    // read all of it.
    void setPicture(std::unique_ptr<lumirack::ResultImage> picture);

    // A run's thread writes strips into the picture while the view shows it: as the
    // run begins the view gives its columns up (0), and it is handed them back from
    // the left as strips are done. The view reads only the columns before `columns`
    // and paints those beyond white, as the picture is there until a strip is
    // written. Schedules a repaint of the columns that changed hands.
    void handOverColumns(int64_t columns);
    int64_t columnsHandedOver() const { return handedOver_; }

    // The strip the keyboard marker stands on; -1 before any (a new picture has none).
    int32_t marker() const { return marker_; }
    // The strip under a point of the view; -1 where there is none.
    int32_t stripAt(const QPoint& pos) const;
    // Where strip `strip` lies in the view.
    QRect stripRect(int32_t strip) const;

signals:
    // A click on a strip, or Enter on the marked one.
    void stripChosen(int32_t strip);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int32_t stripCount() const;
    void setMarker(int32_t strip);
    QRect markerRect() const;

    std::unique_ptr<lumirack::ResultImage> picture_;
    int64_t handedOver_ = 0;
    int32_t marker_ = -1;
};
