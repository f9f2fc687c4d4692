// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/startup.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include "gui/app_icon.h"
#include "gui/app_title.h"
#include "gui/failure_handler.h"
#include "gui/main.h"

namespace lumirack {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

LumirackApplication::LumirackApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LumirackApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showFailure(std::current_exception());
        return false;
    }
}

void quitOnTerminationSignals() {
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(sig, &action, nullptr);
    }
}

int runProgram(int argc, char** argv) {
    LumirackApplication app(argc, argv);
    QString programFile = QCoreApplication::applicationFilePath();
    if (programFile.isEmpty() && argc > 0) {
        programFile = QString::fromLocal8Bit(argv[0]);
    }
    setApplicationTitle(titleFromProgramPath(programFile));
    QApplication::setWindowIcon(mainIcon());
    // The task bar finds the entry's name and icon through the desktop file.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumirack"));
    // Logging off asks nothing: the session may end the program at any time.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) {});
    quitOnTerminationSignals();

    auto form = std::make_unique<TForm1>(programServices());
    Form1 = form.get();
    // Shown as designed; a state the platform asks for (-qwindowgeometry, the window
    // manager) is the platform's own.
    form->show();
    const int result = QApplication::exec();
    form.reset();
    return result;
}

}  // namespace lumirack
