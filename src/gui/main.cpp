// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <functional>
#include <limits>

#include "gui/access_keys.h"
#include "gui/app_icon.h"
#include "gui/capture/capture_command.h"
#include "gui/capture/go_to_strip.h"
#include "gui/capture/image_view.h"
#include "gui/capture/save_bmp.h"
#include "gui/failure_handler.h"
#include "gui/file_dialog.h"
#include "gui/layout.h"
#include "gui/player/media_player.h"
#include "gui/player/open_avi.h"
#include "gui/player/panel.h"

TForm1* Form1 = nullptr;

namespace {

using lumirack::Anchoring;
using lumirack::ControlPlace;
using lumirack::Layout;

// The window's client area below the menu bar. It is never smaller than the fixed
// controls' extent; when the window is, the scroll area around it shows scroll bars.
class ClientCanvas : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (resized) {
            resized();
        }
    }
};

QRect rectOf(const ControlPlace& c) {
    return {c.left, c.top, c.width, c.height};
}

// The screen the window will appear on, before it has a native window.
QScreen* formScreen(const QWidget* w) {
    if (w->screen() != nullptr) {
        return w->screen();
    }
    return QGuiApplication::primaryScreen();
}

// The form's font, and the layout for this screen's density.
Layout densityLayout(QWidget* form) {
    QScreen* screen = formScreen(form);
    const int dpi =
        screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : lumirack::kDesignedDpi;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(dpi == lumirack::kDesignedDpi ? lumirack::kDesignedFontPixels
                                                    : lumirack::fontPixelsForDpi(dpi));
    form->setFont(font);
    return lumirack::layoutForDensity(lumirack::designedLayout(), dpi, QFontMetrics(font).height());
}

}  // namespace

namespace lumirack {

WindowServices programServices() {
    WindowServices services;
    services.presentFailure = showErrorBox;
    services.answerDialog = TFileDialog::askPerson;
    return services;
}

}  // namespace lumirack

TForm1::TForm1(lumirack::WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Lumirack Simulation"));
    setWindowIcon(lumirack::mainIcon());
    const Layout layout = densityLayout(this);
    // Everything in the window shows the desktop's button face.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    createActions();
    createDialogs();
    createWidgets(layout);
    connectCommands();
    updateActions();
    placeWindow();
}

void TForm1::createActions() {
    // The menu bar keeps the desktop's menu font, not the form's.
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setFont(QApplication::font(MainMenu1));
    setMenuBar(MainMenu1);
    File1 = MainMenu1->addMenu(lumirack::assignAccessKeys({QStringLiteral("File")}).first());
    File1->setObjectName(QStringLiteral("File1"));
    const QStringList items =
        lumirack::assignAccessKeys({QStringLiteral("Open AVI"), QStringLiteral("Save BMP"),
                                    QStringLiteral("-"), QStringLiteral("E&xit")});
    OpenAVI1 = File1->addAction(items[0]);
    OpenAVI1->setObjectName(QStringLiteral("OpenAVI1"));
    SaveBMP1 = File1->addAction(items[1]);
    SaveBMP1->setObjectName(QStringLiteral("SaveBMP1"));
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(items[3]);
    Exit1->setObjectName(QStringLiteral("Exit1"));
}

void TForm1::createDialogs() {
    OpenDialog1 = new TOpenDialog(services_.answerDialog, this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->defaultExt = QStringLiteral("avi");
    OpenDialog1->filter = QStringLiteral("AVI Files|*.AVI");
    SaveDialog1 = new TSaveDialog(services_.answerDialog, this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->defaultExt = QStringLiteral("BMP");
    SaveDialog1->filter = QStringLiteral("Bitmap File|*.BMP");
}

void TForm1::createWidgets(const Layout& layout) {
    // The client area scrolls as a whole when the window is smaller than its fixed controls.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("ClientScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    auto* canvas = new ClientCanvas;
    canvas->setObjectName(QStringLiteral("ClientArea"));
    const lumirack::Extent extent = lumirack::fixedExtent(layout);
    canvas->setMinimumSize(extent.width, extent.height);
    scroller->setWidget(canvas);
    setCentralWidget(scroller);

    MediaPlayer1 = new TMediaPlayer(player_, canvas);
    pnlAVI = new TPanel(canvas);
    Button1 = new QPushButton(QStringLiteral("Go!"), canvas);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    Edit1 = new QLineEdit(QStringLiteral("10"), canvas);
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    ScrollBox1 = new QScrollArea(canvas);
    ScrollBox1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    Image1 = new TImage;
    ScrollBox1->setWidget(Image1);

    const std::pair<QWidget*, const char*> named[] = {
        {MediaPlayer1, "MediaPlayer1"}, {pnlAVI, "pnlAVI"}, {Button1, "Button1"}, {Edit1, "Edit1"},
        {ScrollBox1, "ScrollBox1"},     {Image1, "Image1"},
    };
    for (const auto& [widget, name] : named) {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(rectOf(layout.at(name)));
    }

    const ControlPlace box = layout.at("ScrollBox1");
    const lumirack::Margins margins = lumirack::anchorMargins(layout, box);
    canvas->resized = [this, canvas, box, margins] {
        ScrollBox1->setGeometry(box.left, box.top,
                                std::max(0, canvas->width() - margins.right - box.left),
                                std::max(0, canvas->height() - margins.bottom - box.top));
    };

    MediaPlayer1->setDisplay(pnlAVI);

    // Tab stops in their order; the panel and the scroll box are none.
    setTabOrder(MediaPlayer1, Button1);
    setTabOrder(Button1, Edit1);
    MediaPlayer1->setFocus(Qt::OtherFocusReason);
}

void TForm1::connectCommands() {
    // Every command runs behind the top-level handler.
    connect(OpenAVI1, &QAction::triggered, this,
            [this] { guarded([this] { OpenAVI1Click(OpenAVI1); }); });
    connect(SaveBMP1, &QAction::triggered, this,
            [this] { guarded([this] { SaveBMP1Click(SaveBMP1); }); });
    connect(Exit1, &QAction::triggered, this, [this] { guarded([this] { Exit1Click(Exit1); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { guarded([this] { Button1Click(Button1); }); });
    // A strip of the result leads the player back to its frame.
    connect(Image1, &TImage::stripChosen, this, [this](int32_t strip) {
        if (!capturing()) {
            guarded(
                [this, strip] { lumirack::goToStrip(*MediaPlayer1, Image1->picture(), strip); });
        }
    });

    capture_ = std::make_unique<lumirack::CaptureRun>(
        player_, *MediaPlayer1, *pnlAVI, *Image1, *ScrollBox1, services_.runStepObserver,
        [this](std::exception_ptr failure) {
            lumirack::showFailure(failure, services_.presentFailure);
        });
    // Esc wherever the focus is in the program.
    stopRun_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopRun_->setContext(Qt::ApplicationShortcut);
    connect(stopRun_, &QShortcut::activated, capture_.get(), &lumirack::CaptureRun::requestStop);
    connect(capture_.get(), &lumirack::CaptureRun::runStarted, this, [this] {
        focusBeforeRun_ = QApplication::focusWidget();
        updateActions();
    });
    connect(capture_.get(), &lumirack::CaptureRun::runEnded, this, [this] {
        updateActions();
        if (focusBeforeRun_ != nullptr && isAncestorOf(focusBeforeRun_)) {
            focusBeforeRun_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeRun_ = nullptr;
        emit captureEnded();
    });
}

void TForm1::updateActions() {
    const bool idle = !capturing();
    // The bar follows the run itself (beginRun, endRun).
    Button1->setEnabled(idle);
    Edit1->setEnabled(idle);
    OpenAVI1->setEnabled(idle);
    SaveBMP1->setEnabled(idle);
    stopRun_->setEnabled(!idle);
}

void TForm1::placeWindow() {
    // The client area keeps its designed size whatever the menu bar takes; the
    // frame's top-left corner goes where it was designed.
    const Layout& design = lumirack::designedLayout();
    int menuHeight = MainMenu1->heightForWidth(design.clientWidth);
    if (menuHeight < 0) {
        menuHeight = MainMenu1->sizeHint().height();
    }
    resize(design.clientWidth, design.clientHeight + menuHeight);
    move(lumirack::kDesignedFrame.left, lumirack::kDesignedFrame.top);
}

TForm1::~TForm1() {
    // The run's thread stops before the widgets it hands its strips to go, and the
    // bar before the player it shows.
    capture_.reset();
    delete MediaPlayer1;
    MediaPlayer1 = nullptr;
    player_.close();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

bool TForm1::capturing() const {
    return capture_ && capture_->running();
}

void TForm1::closeEvent(QCloseEvent* event) {
    capture_->finishNow();
    QMainWindow::closeEvent(event);
}

void TForm1::Exit1Click(QObject*) {
    close();
}

void TForm1::OpenAVI1Click(QObject*) {
    // Cancelled: the open video, if any, stays open.
    if (OpenDialog1->execute()) {
        lumirack::openVideo(*MediaPlayer1, OpenDialog1->fileName());
    }
}

void TForm1::Button1Click(QObject*) {
    capture_->start(Edit1->text());
}

void TForm1::SaveBMP1Click(QObject*) {
    if (SaveDialog1->execute()) {
        lumirack::saveResult(Image1->picture(), SaveDialog1->fileName(), *MediaPlayer1);
    }
}
