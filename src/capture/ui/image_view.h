// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `TImage`: shows the result image unscaled at its top-left corner. Where there is
// no picture, the widget paints nothing and its parent's background shows.

#include <QWidget>
#include <memory>

#include "capture/result_image.h"

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    bool hasPicture() const { return picture_ != nullptr; }
    const lumirack::ResultImage* picture() const { return picture_.get(); }
    lumirack::ResultImage* picture() { return picture_.get(); }
    // Replaces the picture and schedules a repaint of the whole view.
    void setPicture(std::unique_ptr<lumirack::ResultImage> picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<lumirack::ResultImage> picture_;
};
