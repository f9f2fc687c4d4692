// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program from start to end: the application object, the window, the loop.

#include <QApplication>

namespace lumirack {

// The application object. A failure that escapes an event handler (a command's
// own guard catches those of the commands) is shown by the top-level handler here
// instead of unwinding through the event loop.
class LumirackApplication : public QApplication {
    Q_OBJECT
public:
    LumirackApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Ends the event loop, as closing the window does, when the session ends or the
// system shuts down (SIGTERM, SIGHUP, SIGINT), so that the window and its
// components are destroyed in order.
void quitOnTerminationSignals();

int runProgram(int argc, char** argv);

}  // namespace lumirack
