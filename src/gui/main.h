// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one window.

#include <QMainWindow>
#include <memory>

#include "gui/capture/capture_command.h"
#include "gui/failure_handler.h"
#include "gui/file_dialog.h"
#include "video/player.h"

class QAction;
class QCloseEvent;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QShortcut;
class TImage;
class TMediaPlayer;
class TOpenDialog;
class TPanel;
class TSaveDialog;

namespace lumirack {

struct Layout;

// What the window takes from whoever makes it: who shows a failure, who answers
// its file dialogs, and who is told of every strip of a run. The program passes
// programServices(); a test its own, to see what a person would.
struct WindowServices {
    FailurePresenter presentFailure;           // empty: the error box
    TFileDialog::Responder answerDialog;       // empty: the real dialogs
    CaptureRun::StepObserver runStepObserver;  // empty: nobody
};

// The error box and the real dialogs.
WindowServices programServices();

}  // namespace lumirack

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(lumirack::WindowServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    TMediaPlayer* MediaPlayer1 = nullptr;
    TPanel* pnlAVI = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* OpenAVI1 = nullptr;
    QAction* SaveBMP1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TImage* Image1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

    void Exit1Click(QObject* Sender);
    void OpenAVI1Click(QObject* Sender);
    // Starts the run and returns; the result grows in ScrollBox1 while it is taken.
    void Button1Click(QObject* Sender);
    void SaveBMP1Click(QObject* Sender);

    // Whether a "Go!" run is taking strips.
    bool capturing() const;

signals:
    // A "Go!" run has ended: its result is complete, the controls are back.
    void captureEnded();

protected:
    // Closing during a run stops it after the strip in hand, then closes.
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createDialogs();
    void createWidgets(const lumirack::Layout& layout);
    void connectCommands();
    // What a run leaves alone is enabled, the rest disabled while it goes on.
    void updateActions();
    void placeWindow();
    template <class Command>
    void guarded(Command&& command) {
        lumirack::guarded(std::forward<Command>(command), services_.presentFailure);
    }

    lumirack::WindowServices services_;
    // The video engine: the bar is a view over it, a run takes its device for as long.
    lumirack::Player player_;
    std::unique_ptr<lumirack::CaptureRun> capture_;
    QShortcut* stopRun_ = nullptr;
    QWidget* focusBeforeRun_ = nullptr;
};

// The one window, from start-up to exit.
extern TForm1* Form1;
