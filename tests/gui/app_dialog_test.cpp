// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: filters, the default extension, the remembered path, cancel,
// placement, and the real dialog's set-up (patterns regardless of case).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "gui/failure_handler.h"
#include "gui/file_dialog.h"
#include "gui/main.h"

namespace {

using Entry = TFileDialog::FilterEntry;

// Each filter alternates description and pattern at the bars, so "Pictures|*.bmp;*.dib|All|*"
// gives two entries. A last description with no pattern after it ("Dangling") is dropped, and an
// empty filter gives no entries at all. In the Qt form the pattern goes in parentheses, and its
// semicolons become spaces: "*.bmp;*.dib" becomes "(*.bmp *.dib)".
TEST(FileDialogFilter, SplitsAtBarsIntoDescriptionAndPattern) {
    const struct {
        QString filter;
        QList<Entry> entries;
        QStringList qt;
    } cases[] = {
        {"AVI Files|*.AVI", {{"AVI Files", "*.AVI"}}, {"AVI Files (*.AVI)"}},
        {"Bitmap File|*.BMP", {{"Bitmap File", "*.BMP"}}, {"Bitmap File (*.BMP)"}},
        {"Pictures|*.bmp;*.dib|All|*",
         {{"Pictures", "*.bmp;*.dib"}, {"All", "*"}},
         {"Pictures (*.bmp *.dib)", "All (*)"}},
        {"Video|*.avi|Dangling", {{"Video", "*.avi"}}, {"Video (*.avi)"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        // The filter text is streamed with each failure so that the failing case can be named.
        EXPECT_EQ(TFileDialog::splitFilter(c.filter), c.entries) << c.filter.toStdString();
        EXPECT_EQ(TFileDialog::qtNameFilters(c.filter), c.qt) << c.filter.toStdString();
    }
}

// Worked example for the first case: x = 0 + (1920 - 600) / 2 = 660, and y = 0 + (1080 - 400) / 3
// = 226.67, cut to 226. The third case shows the offset is taken from the monitor's own top, which
// may be negative: -768 + (768 - 300) / 3 = -612. In the last case both offsets would be negative,
// (800 - 1000) / 2 = -100, so the monitor's corner (100, 50) is kept.
TEST(FileDialogPlacement, CentredAcrossAndAThirdDown) {
    const struct {
        QRect monitor;
        QSize dialog;
        QPoint at;
    } cases[] = {
        {{0, 0, 1920, 1080}, {600, 400}, {660, 226}},
        {{1920, 0, 1280, 1024}, {800, 600}, {2160, 141}},
        {{0, -768, 1024, 768}, {500, 300}, {262, -612}},
        {{0, 0, 1024, 768}, {1024, 768}, {0, 0}},
        // Larger than the monitor: its top-left corner stays on it.
        {{100, 50, 800, 600}, {1000, 700}, {100, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TFileDialog::placement(c.monitor, c.dialog), c.at);
    }
}

// No real dialog is shown. Each test gets a fresh temporary folder and answers the dialog's
// questions from a queue.
class FileDialogTest : public testing::Test {
protected:
    // Every inDir() path depends on the temporary folder, so a folder that could not be made stops
    // the test here.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Answers the dialogs with the answers given to answer(), in turn, noting what
    // each one showed.
    TFileDialog::Responder responder() {
        // The lambda captures this, so the responder must not outlive the fixture. It records the
        // name the dialog held when it was asked, before any answer is taken; startedWith_ is
        // built from these.
        return [this](const TFileDialog& d) -> std::optional<QString> {
            startedWith_.push_back(d.fileName());
            // Running out of answers fails the test, but it still answers as a cancel so that the
            // code under test can return.
            if (answers_.empty()) {
                ADD_FAILURE() << "more dialogs than answers";
                return std::nullopt;
            }
            // Answers are used first in, first out. Erasing the front keeps them in the order
            // answer() was given them.
            auto a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        };
    }
    // This replaces any answers left over, so each call starts a fresh queue.
    void answer(std::vector<std::optional<QString>> answers) { answers_ = std::move(answers); }

    // A window whose failures are noted and whose dialogs answer as above.
    lumirack::WindowServices services() {
        lumirack::WindowServices s;
        // Only the text is kept; the caption passed in is ignored.
        s.presentFailure = [this](const QString&, const QString& text) {
            failures_.push_back(text);
        };
        s.answerDialog = responder();
        return s;
    }

    QString inDir(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    std::vector<std::optional<QString>> answers_;
    std::vector<QString> startedWith_;
    std::vector<QString> failures_;
};

// One dialog is reused for every case, and each execute() uses up one answer. An extension is
// added only when the last path part has no full stop. "clip." counts as having one, and the full
// stop in "my.folder" does not count.
TEST_F(FileDialogTest, DefaultExtensionOnlyForANameWithoutOne) {
    TOpenDialog dialog(responder());
    dialog.defaultExt = "avi";
    const struct {
        QString typed;
        QString result;
    } cases[] = {
        {inDir("clip"), inDir("clip.avi")},
        {inDir("clip.AVI"), inDir("clip.AVI")},
        {inDir("clip.mp4"), inDir("clip.mp4")},
        {inDir("clip."), inDir("clip.")},
        {inDir("my.folder") + "/clip", inDir("my.folder/clip.avi")},
        {inDir("two words"), inDir("two words.avi")},
    };
    for (const auto& c : cases) {
        answer({c.typed});
        ASSERT_TRUE(dialog.execute()) << c.typed.toStdString();
        EXPECT_EQ(dialog.fileName(), c.result) << c.typed.toStdString();
    }
}

// A defaultExt of "BMP" is appended in its own case ("first" becomes "first.BMP"). "second.bmp"
// already has an extension, so it stays as typed.
TEST_F(FileDialogTest, RemembersTheLastPathAndCancelChangesNothing) {
    TSaveDialog dialog(responder());
    dialog.defaultExt = "BMP";
    // In order: a name with no extension, a cancel, a name with an extension, and an empty name.
    answer({inDir("first"), std::nullopt, inDir("second.bmp"), QString()});
    EXPECT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), inDir("first.BMP"));
    // Cancelled: false, and the dialog keeps what it returned last.
    EXPECT_FALSE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), inDir("first.BMP"));
    EXPECT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), inDir("second.bmp"));
    // An empty name is refused like a cancel.
    EXPECT_FALSE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), inDir("second.bmp"));
    // Each of the four executes starts from the last accepted name. Neither the cancel nor the
    // empty name moves it on.
    ASSERT_EQ(startedWith_.size(), 4u);
    EXPECT_EQ(startedWith_[0], QString());
    EXPECT_EQ(startedWith_[1], inDir("first.BMP"));
    EXPECT_EQ(startedWith_[2], inDir("first.BMP"));
    EXPECT_EQ(startedWith_[3], inDir("second.bmp"));
}

TEST_F(FileDialogTest, TheChosenNameIsAFullPath) {
    TOpenDialog dialog(responder());
    dialog.defaultExt = "avi";
    // The first time, a bare name is taken in the current folder.
    answer({QString("clip"), QString("../other/./take2.avi"), QString("sub/")});
    ASSERT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), QDir::current().absoluteFilePath("clip.avi"));
    // Later, in the folder the dialog starts in (that of the last choice).
    const QString folder = QDir::currentPath();
    ASSERT_TRUE(dialog.execute());
    // The "." and ".." parts are folded away, so the name kept has no relative steps.
    EXPECT_EQ(dialog.fileName(), QDir::cleanPath(folder + "/../other/take2.avi"));
    EXPECT_TRUE(QDir::isAbsolutePath(dialog.fileName()));
}

TEST_F(FileDialogTest, TheWindowsDialogsAreSetAsDesigned) {
    TForm1 form(services());
    EXPECT_EQ(form.OpenDialog1->kind(), TFileDialog::Kind::Open);
    EXPECT_EQ(form.OpenDialog1->filter, QString("AVI Files|*.AVI"));
    EXPECT_EQ(form.OpenDialog1->defaultExt, QString("avi"));
    EXPECT_EQ(form.SaveDialog1->kind(), TFileDialog::Kind::Save);
    EXPECT_EQ(form.SaveDialog1->filter, QString("Bitmap File|*.BMP"));
    EXPECT_EQ(form.SaveDialog1->defaultExt, QString("BMP"));

    // Open AVI hands the completed name to the player; the second time the dialog
    // starts with the first choice.
    answer({inDir("missing"), std::nullopt});
    form.OpenAVI1->trigger();
    EXPECT_EQ(form.OpenDialog1->fileName(), inDir("missing.avi"));
    EXPECT_EQ(failures_.size(), 1u);  // the name reaches the open, which fails there
    form.OpenAVI1->trigger();
    EXPECT_EQ(failures_.size(), 1u);  // cancelled: nothing happens
    ASSERT_EQ(startedWith_.size(), 2u);
    EXPECT_EQ(startedWith_[1], inDir("missing.avi"));
}

// The names the dialog lists as choosable, once its folder has been read.
QSet<QString> listedNames(QFileDialog& dialog, const QString& folder, int expected) {
    QSet<QString> names;
    auto* view = dialog.findChild<QListView*>("listView");
    // Without a view of that name the listing cannot be read, and the test fails here.
    if (view == nullptr) {
        ADD_FAILURE() << "no list view";
        return names;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        names.clear();
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex i = model->index(r, 0, root);
            // Names that do not match the filter may still be listed but disabled, so only enabled
            // rows count as choosable.
            if (model->flags(i) & Qt::ItemIsEnabled) {
                names.insert(i.data().toString());
            }
        }
        // Both conditions are needed. The model may still be showing another folder when it
        // already has enough names.
        if (names.size() >= expected && QDir(dialog.directory()) == QDir(folder)) {
            break;
        }
    }
    return names;
}

// The five files are created empty. Three of them match "*.AVI" in some mix of case; "notes.txt"
// and "clip.avi.bak" do not.
TEST_F(FileDialogTest, TheRealDialogMatchesPatternsRegardlessOfCase) {
    for (const char* name : {"clip.avi", "CLIP2.AVI", "Mixed.Avi", "notes.txt", "clip.avi.bak"}) {
        QFile f(inDir(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TOpenDialog open;
    open.filter = "AVI Files|*.AVI";
    open.defaultExt = "avi";
    // Setting the remembered name is what makes the dialog start in the temporary folder with that
    // file selected.
    open.setFileName(inDir("clip.avi"));
    std::unique_ptr<QFileDialog> dialog = open.createDialog();
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);  // no existence check
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    EXPECT_EQ(dialog->defaultSuffix(), QString("avi"));
    EXPECT_EQ(dialog->nameFilters(), QStringList({"AVI Files (*.AVI)"}));
    // It starts on the path it returned last.
    EXPECT_EQ(QDir(dialog->directory()), QDir(dir_.path()));
    EXPECT_EQ(dialog->selectedFiles(), QStringList({inDir("clip.avi")}));

    // The dialog is shown so that its folder listing gets filled.
    dialog->show();
    const QSet<QString> names = listedNames(*dialog, dir_.path(), 3);
    dialog->hide();
    EXPECT_EQ(names, QSet<QString>({"clip.avi", "CLIP2.AVI", "Mixed.Avi"}));

    TSaveDialog save;
    save.filter = "Bitmap File|*.BMP";
    std::unique_ptr<QFileDialog> saving = save.createDialog();
    EXPECT_EQ(saving->acceptMode(), QFileDialog::AcceptSave);
    // Like the open dialog, the save dialog also skips the overwrite question.
    EXPECT_TRUE(saving->testOption(QFileDialog::DontConfirmOverwrite));
}

}  // namespace
