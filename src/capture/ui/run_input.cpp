// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ui/run_input.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace lumirack {

RunInput::RunInput() : nextLook_(std::chrono::steady_clock::now() + kLookInterval) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

RunInput::~RunInput() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool RunInput::stopRequested() {
    // A clock read per strip is all a run pays between looks.
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextLook_) {
        look();
        nextLook_ = std::chrono::steady_clock::now() + kLookInterval;
    }
    return stop_;
}

void RunInput::drain() {
    look();
}

void RunInput::look() {
    // Events other than input (paints, timers) go where they belong; input comes
    // through eventFilter() and goes no further.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool RunInput::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                stop_ = true;
            }
            return true;
        // What starts a command, or ends the program, without being an input event.
        case QEvent::Shortcut:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::ToolTip:
        case QEvent::WhatsThis:
            return true;
        case QEvent::Close:
            return event->spontaneous();
        default:
            return event->isInputEvent();
    }
}

}  // namespace lumirack
