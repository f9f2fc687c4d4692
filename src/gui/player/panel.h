// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `TPanel`: the video panel. It shows a DisplaySurface pixel for pixel; the video
// device draws into that surface and the panel repaints synchronously, so a frame
// is on screen before the device returns. During a capture run the device draws
// elsewhere, on the run's own thread, and the run hands the panel its latest
// picture at the screen's pace. Its face keeps
// the classic button-face colours whatever the desktop theme, so that a capture
// gives the same pixels everywhere (and the same as the command-line scanner).

#include <QWidget>

#include "video/display_surface.h"

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    lumirack::DisplaySurface& surface() { return surface_; }
    const lumirack::DisplaySurface& surface() const { return surface_; }

signals:
    // The surface was resized (and so shows its face): whoever draws on it redraws.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    lumirack::DisplaySurface surface_;
};
