// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its layout at 96 pixels per inch, captions, menu, focus order,
// resizing, exit, and failures inside its commands (an open that must not wait on
// a FIFO among them).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fifo_watchdog.h"
#include "gui/app_title.h"
#include "gui/capture/image_view.h"
#include "gui/failure_handler.h"
#include "gui/file_dialog.h"
#include "gui/layout.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "gui/player/panel.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/videos.h"

namespace {

// The caption and text of one failure handed to presentFailure.
struct Shown {
    QString caption, text;
};

class WindowTest : public testing::Test {
protected:
    // The title is set before the form is built, because the window caption and the failure
    // captions are taken from it. Showing and activating the window, then processing events, lets
    // geometry and focus settle before tests read them.
    void SetUp() override {
        lumirack::setApplicationTitle(QStringLiteral("Lumirack"));
        form_ = std::make_unique<TForm1>(services());
        form_->show();
        form_->activateWindow();
        QApplication::processEvents();
    }
    // The form is destroyed at the end of each test, so every test starts with a new window.
    void TearDown() override { form_.reset(); }

    // Failures are noted instead of shown; dialogs answer with answer_.
    lumirack::WindowServices services() {
        lumirack::WindowServices s;
        s.presentFailure = [this](const QString& caption, const QString& text) {
            shown_.push_back({caption, text});
        };
        // The lambda forwards to answer_ each time a dialog is shown. A test can therefore set
        // answer_ after the form is built and the form will use the new answer.
        s.answerDialog = [this](const TFileDialog& d) { return answer_(d); };
        return s;
    }

    // A widget's place in the client area (the part of the window below the menu bar).
    QRect inClient(const QWidget* w) const {
        const QWidget* client = form_->centralWidget();
        // mapTo adds up the offsets of every widget in between, including any scroll offset of the
        // client area.
        return QRect(w->mapTo(client, QPoint(0, 0)), w->size());
    }

    // Resizes the window so that its client area is w × h.
    void setClientSize(int w, int h) {
        // The frame and menu bar are taken to add the same amount at any size. The assertion
        // checks that the resize actually produced the client size asked for.
        const QSize outside = form_->size() - form_->centralWidget()->size();
        form_->resize(QSize(w, h) + outside);
        QApplication::processEvents();
        ASSERT_EQ(form_->centralWidget()->size(), QSize(w, h));
    }

    QScrollArea* clientScroller() const {
        // This is null if the central widget is not a QScrollArea.
        return qobject_cast<QScrollArea*>(form_->centralWidget());
    }

    void pressKey(QWidget* target, int key) {
        // Both events are delivered at once with sendEvent, so their effect can be checked
        // straight away without running an event loop.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    TFileDialog::Responder answer_;
    std::unique_ptr<TForm1> form_;
    std::vector<Shown> shown_;
};

// These are the designed client size and the designed window position on screen.
TEST_F(WindowTest, ClientAreaIsBelowTheMenuBarAndOfDesignedSize) {
    const QWidget* client = form_->centralWidget();
    EXPECT_EQ(client->size(), QSize(664, 304));
    // QRect::bottom() is the last row inside the menu bar, so the client area starts one row
    // lower.
    EXPECT_EQ(client->y(), form_->MainMenu1->geometry().bottom() + 1);
    EXPECT_EQ(client->x(), 0);
    EXPECT_EQ(form_->pos(), QPoint(192, 107));
}

TEST_F(WindowTest, EveryControlAtItsDesignedPlace) {
    const struct {
        QWidget* widget;
        QRect place;
    } cases[] = {
        {form_->MediaPlayer1, {8, 256, 141, 30}}, {form_->pnlAVI, {8, 8, 320, 240}},
        {form_->Button1, {160, 256, 75, 25}},     {form_->Edit1, {248, 256, 57, 21}},
        {form_->ScrollBox1, {331, 8, 328, 262}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inClient(c.widget), c.place) << c.widget->objectName().toStdString();
    }
    // Image1 lies in the scroll box, at its top-left corner.
    EXPECT_EQ(form_->ScrollBox1->widget(), form_->Image1);
    // This position is in the scroll box's content coordinates, not the client area's.
    EXPECT_EQ(form_->Image1->geometry(), QRect(0, 0, 323, 237));
    // Because the scroll box does not resize its widget, Image1 keeps its designed size instead of
    // filling the viewport.
    EXPECT_FALSE(form_->ScrollBox1->widgetResizable());
    // The panel has the size the video is drawn into.
    EXPECT_EQ(form_->pnlAVI->surface().width(), 320);
    EXPECT_EQ(form_->pnlAVI->surface().height(), 240);
    EXPECT_EQ(form_->MediaPlayer1->display(), form_->pnlAVI);
}

TEST_F(WindowTest, CaptionsFontAndColours) {
    EXPECT_EQ(form_->windowTitle(), QString("Lumirack Simulation"));
    EXPECT_FALSE(form_->windowIcon().isNull());
    EXPECT_EQ(form_->Button1->text(), QString("Go!"));
    EXPECT_EQ(form_->Edit1->text(), QString("10"));
    EXPECT_EQ(form_->font().family(), QString("MS Sans Serif"));
    // Eleven pixels is what the density rule gives for 96 dpi.
    EXPECT_EQ(form_->font().pixelSize(), 11);
    EXPECT_EQ(form_->Button1->font().pixelSize(), 11);
    const QPalette& p = form_->palette();
    EXPECT_EQ(p.color(QPalette::Window), p.color(QPalette::Button));
    // Where Image1 shows nothing, the scroll box's button face shows.
    const QWidget* viewport = form_->ScrollBox1->viewport();
    EXPECT_TRUE(viewport->autoFillBackground());
    EXPECT_EQ(viewport->palette().color(viewport->backgroundRole()), p.color(QPalette::Button));
    EXPECT_EQ(form_->ScrollBox1->frameShadow(), QFrame::Sunken);
    EXPECT_NE(form_->ScrollBox1->frameShape(), QFrame::NoFrame);
}

TEST_F(WindowTest, MenuWithItsAccessKeysAndNoShortcuts) {
    ASSERT_EQ(form_->MainMenu1->actions().size(), 1);
    EXPECT_EQ(form_->MainMenu1->actions()[0], form_->File1->menuAction());
    EXPECT_EQ(form_->File1->title(), QString("&File"));
    const QList<QAction*> items = form_->File1->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], form_->OpenAVI1);
    EXPECT_EQ(items[1], form_->SaveBMP1);
    EXPECT_EQ(items[2], form_->N1);
    EXPECT_EQ(items[3], form_->Exit1);
    EXPECT_EQ(form_->OpenAVI1->text(), QString("&Open AVI"));
    EXPECT_EQ(form_->SaveBMP1->text(), QString("&Save BMP"));
    EXPECT_TRUE(form_->N1->isSeparator());
    EXPECT_EQ(form_->Exit1->text(), QString("E&xit"));
    for (QAction* a : items) {
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    }
}

// Only Button1, Edit1 and MediaPlayer1 are in the Tab cycle. The panel and scroll box are kept out
// of it by having no TabFocus bit.
TEST_F(WindowTest, FocusStartsOnThePlayerAndTabCyclesThreeControls) {
    EXPECT_EQ(form_->focusWidget(), form_->MediaPlayer1);
    const std::vector<QWidget*> cycle = {form_->Button1, form_->Edit1, form_->MediaPlayer1,
                                         form_->Button1};
    for (QWidget* expected : cycle) {
        // Tab is sent to whatever has focus at that moment, so each step builds on the one before.
        pressKey(form_->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(form_->focusWidget(), expected) << expected->objectName().toStdString();
    }
    EXPECT_EQ(form_->pnlAVI->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(form_->ScrollBox1->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(WindowTest, EnterInTheEditDoesNotPressGo) {
    int clicks = 0;
    QObject::connect(form_->Button1, &QPushButton::clicked, [&clicks] { ++clicks; });
    form_->Edit1->setFocus();
    pressKey(form_->Edit1, Qt::Key_Return);
    // Both the main Return key and the keypad Enter key are checked.
    pressKey(form_->Edit1, Qt::Key_Enter);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(form_->Button1->isDefault());
    EXPECT_FALSE(form_->Button1->autoDefault());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(WindowTest, TheEditTakesAnyTextOfAnyLength) {
    // 100000 characters is more than QLineEdit's default maximum length of 32767, so this passes
    // only if the form raises that limit.
    const QString longText(100000, u'7');
    form_->Edit1->clear();
    form_->Edit1->insert(longText);
    EXPECT_EQ(form_->Edit1->text(), longText);
    // A tab and a non-ASCII character are kept as given; nothing is filtered out.
    form_->Edit1->setText(QString::fromUtf8(" x1F\t-é"));
    EXPECT_EQ(form_->Edit1->text(), QString::fromUtf8(" x1F\t-é"));
}

TEST_F(WindowTest, ResizingMovesOnlyTheScrollBox) {
    // Every size here is at least the fixed controls' extent of 328 by 286, so no scroll bar
    // should appear.
    const struct { int w, h; } sizes[] = {{900, 500}, {700, 320}, {500, 290}, {664, 304}};
    for (const auto& s : sizes) {
        setClientSize(s.w, s.h);
        // The scroll box keeps its top-left corner and stays 5 pixels from the right edge and 34
        // from the bottom. At 900 x 500 that gives a width of 900 - 5 - 331 = 564 and a height of
        // 500 - 34 - 8 = 458.
        EXPECT_EQ(inClient(form_->ScrollBox1), QRect(331, 8, s.w - 5 - 331, s.h - 34 - 8))
            << s.w << "x" << s.h;
        EXPECT_EQ(inClient(form_->pnlAVI), QRect(8, 8, 320, 240));
        EXPECT_EQ(inClient(form_->MediaPlayer1), QRect(8, 256, 141, 30));
        EXPECT_EQ(inClient(form_->Button1), QRect(160, 256, 75, 25));
        EXPECT_EQ(inClient(form_->Edit1), QRect(248, 256, 57, 21));
        EXPECT_EQ(form_->Image1->geometry(), QRect(0, 0, 323, 237));
        EXPECT_FALSE(clientScroller()->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(clientScroller()->verticalScrollBar()->isVisible());
    }
}

// The fixed controls span 328 by 286. One pixel less in width (327) brings the horizontal bar, and
// one less in height (285) brings the vertical bar.
TEST_F(WindowTest, WindowScrollsWhenSmallerThanItsFixedControls) {
    const struct {
        int w, h;
        bool horizontal, vertical;
    } sizes[] = {
        {328, 286, false, false}, {327, 400, true, false},  {600, 285, false, true},
        {200, 150, true, true},   {664, 304, false, false},
    };
    for (const auto& s : sizes) {
        setClientSize(s.w, s.h);
        QScrollArea* scroller = clientScroller();
        EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), s.horizontal) << s.w << "x" << s.h;
        EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), s.vertical) << s.w << "x" << s.h;
        // Scrolled, the controls keep their place on the scrolled canvas.
        EXPECT_EQ(form_->pnlAVI->geometry(), QRect(8, 8, 320, 240));
        EXPECT_EQ(form_->MediaPlayer1->geometry(), QRect(8, 256, 141, 30));
    }
    setClientSize(200, 150);
    QScrollArea* scroller = clientScroller();
    scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // Scrolled to the far corner, the fixed controls' extent ends at the viewport's edge.
    const QWidget* viewport = scroller->viewport();
    // The player's bottom is 256 + 30 = 286 and the panel's right edge is 8 + 320 = 328. Scrolled
    // fully, these land exactly on the viewport's edges, so the canvas is no larger than the fixed
    // extent.
    const QPoint playerEnd = form_->MediaPlayer1->mapTo(viewport, QPoint(141, 30));
    EXPECT_EQ(playerEnd.y(), viewport->height());
    const QPoint panelEnd = form_->pnlAVI->mapTo(viewport, QPoint(320, 240));
    EXPECT_EQ(panelEnd.x(), viewport->width());
}

TEST_F(WindowTest, ExitAndTheCloseBoxEndTheEventLoopWithoutAQuestion) {
    for (const bool byMenu : {true, false}) {
        // Assigning a new form destroys the one made in SetUp (or in the previous pass), and the
        // new one shows on its own.
        form_ = std::make_unique<TForm1>(services());
        form_->show();
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        // If the window never ends the event loop, this guard ends it after ten seconds and
        // records that it had to.
        QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        guard.start(10000);
        // The action is queued so that it runs only after exec() has started the loop it must end.
        QTimer::singleShot(0, form_.get(), [this, byMenu] {
            if (byMenu) {
                form_->Exit1->trigger();
            } else {
                form_->close();  // what the close box sends
            }
        });
        QApplication::exec();
        EXPECT_FALSE(timedOut) << (byMenu ? "Exit" : "close box");
        EXPECT_FALSE(form_->isVisible());
        EXPECT_TRUE(shown_.empty());
    }
}

TEST_F(WindowTest, AFailureInACommandIsShownAndTheWindowGoesOn) {
    // "ten" is not a number, so the command fails while reading the edit.
    form_->Edit1->setText("ten");
    form_->Button1->click();
    ASSERT_EQ(shown_.size(), 1u);
    // The caption of a failure is the application title set in SetUp.
    EXPECT_EQ(shown_[0].caption, QString("Lumirack"));
    EXPECT_EQ(shown_[0].text, QString("'ten' is not a valid integer value."));

    // The window answers at once: the next command runs and fails on its own terms.
    form_->Edit1->setText("10");
    // A valid number now gets as far as the device, and that fails because nothing is open.
    form_->Button1->click();
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].text, QString("No MCI device open."));

    // A failed open of a file that is not there goes the same way, and the menu works.
    answer_ = [](const TFileDialog&) { return std::optional<QString>("/nonexistent/clip.avi"); };
    form_->OpenAVI1->trigger();
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_FALSE(shown_[2].text.isEmpty());
    // The dialog keeps the chosen name even though opening it failed.
    EXPECT_EQ(form_->OpenDialog1->fileName(), QString("/nonexistent/clip.avi"));

    form_->Exit1->trigger();
    EXPECT_FALSE(form_->isVisible());
    // Exit still works after these failures and presents nothing more.
    EXPECT_EQ(shown_.size(), 3u);
}

// Opening a FIFO waits for a writer that never comes: a name that leads to
// something other than a regular file is refused at once, as a failed open goes
// (the earlier video closed first), in the words the player has for a file there
// that is no video.
TEST_F(WindowTest, OpenOfAFifoOrADeviceIsRefusedAtOnceAndTheEarlierVideoCloses) {
    const fixtures::TempFolder folder("openfifo");
    const std::string fifo = folder.path("pipe.avi");
    // The FIFO is made with no writer, so opening it for reading would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", folder.path("null.avi"));
    // A regular file that is not a video fixes the wording that the refused names must also get.
    const std::string text = fixtures::writeFile("open-not-a-video.avi", "No pictures here.\n");
    auto open = [this](const std::string& path) {
        answer_ = [path](const TFileDialog&) { return std::optional<QString>(path.c_str()); };
        form_->OpenAVI1->trigger();
    };
    auto cannotBePlayed = [](const std::string& path) {
        return QString::fromStdString("The file \"" + path +
                                      "\" is not a media file that can be played.");
    };

    // The player's own words for a file that is no video.
    open(text);
    ASSERT_EQ(shown_.size(), 1u);
    ASSERT_EQ(shown_[0].text, cannotBePlayed(text));

    // Before each refused name a real video is opened, so that there is an earlier video to close.
    for (const std::string& refused : {fifo, folder.path("null.avi")}) {
        SCOPED_TRACE(refused);
        shown_.clear();
        open(fixtures::windowLossless());
        ASSERT_TRUE(form_->MediaPlayer1->player().isOpen());
        {
            // The watchdog is made for the FIFO path on both passes, including when the refused
            // name is the /dev/null link. cameIn() being false is read as the open not having
            // waited on the FIFO.
            windowtest::FifoWatchdog watchdog(fifo, windowtest::FifoWatchdog::Missing::Writer);
            open(refused);
            watchdog.returned();
            EXPECT_FALSE(watchdog.cameIn()) << "the open waited on the FIFO";
        }
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].text, cannotBePlayed(refused));
        // The player is closed and back in NotReady, so the earlier video did not survive the
        // refused open.
        EXPECT_FALSE(form_->MediaPlayer1->player().isOpen());
        EXPECT_EQ(form_->MediaPlayer1->mode(), lumirack::PlayerMode::NotReady);
        // Nothing is open for "Go!" either.
        form_->Edit1->setText("1");
        form_->Button1->click();
        ASSERT_EQ(shown_.size(), 2u);
        EXPECT_EQ(shown_[1].text, QString("No MCI device open."));
    }
}

TEST(FailureBox, IsACriticalBoxWithOneOkButtonModalToTheApplication) {
    lumirack::setApplicationTitle(QStringLiteral("Lumirack"));
    struct Seen {
        bool found = false;
        QMessageBox::Icon icon{};
        QString title, text;
        int buttons = 0;
        Qt::WindowModality modality{};
    } seen;
    // The zero-delay timer fires inside the message box's own event loop. It records the box's
    // properties and clicks Ok, which lets guarded() return. If no modal box is up, found stays
    // false and the assertion below fails.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seen.found = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = int(box->buttons().size());
        seen.modality = box->windowModality();
        box->button(QMessageBox::Ok)->click();
    });
    // guarded() is given no presenter here, so the real message box is used. The message gets its
    // full stop added.
    lumirack::guarded([] { throw lumirack::EFCreateError("Cannot create file /x/y.BMP"); });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.title, QString("Lumirack"));
    // The full stop is added because the message ends in a letter.
    EXPECT_EQ(seen.text, QString("Cannot create file /x/y.BMP."));
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

TEST(FailureBox, AnAbortShowsNothing) {
    int shown = 0;
    const lumirack::FailurePresenter counting = [&shown](const QString&, const QString&) {
        ++shown;
    };
    bool after = false;
    // The abort is swallowed without being presented. The next guarded() call still runs its
    // action, and a success presents nothing.
    lumirack::guarded([] { throw lumirack::EAbort(); }, counting);
    lumirack::guarded([&after] { after = true; }, counting);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(after);
}

}  // namespace
