// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one window.

#include <QMainWindow>

// Declares TForm1, the program's window: a QMainWindow whose public pointers reach its player,
// panel, menus, actions, dialogs, button, edit field, scroll area and image, with one Click method
// each for the Exit, Open and Save actions and for the button. Forward declarations keep the
// widget headers out of files that include this one.
class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class TImage;
class TMediaPlayer;
class TOpenDialog;
class TPanel;
class TSaveDialog;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Each pointer starts null, so reading one before it is set gives nullptr.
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
    void Button1Click(QObject* Sender);
    void SaveBMP1Click(QObject* Sender);
};

// The one window, from start-up to exit.
extern TForm1* Form1;
