// SPDX-License-Identifier: GPL-3.0-or-later
// Save BMP from the window: the dialog, nothing before a capture, and a saved
// result as Qt's own image reader sees it.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/file_dialog.h"
#include "app/main.h"
#include "capture/bmp_writer.h"
#include "capture/result_image.h"
#include "capture/ui/image_view.h"
#include "common/errors.h"
#include "common/panel_size.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"

using lumirack::ResultImage;
namespace fs = std::filesystem;

namespace {

// Each test builds a fresh TForm1 whose file dialog is answered by a responder the test installs.
// It puts a pattern picture into the image view, calls the Save BMP handler directly, and then
// looks at the per-test temporary folder. The responder counts how often the dialog was shown and
// keeps its filter and default extension. Every result is one strip tall.
constexpr int32_t kResultHeight = lumirack::kStripHeight;

// Built from patternImage, so the pixel read back at (x, y) should equal patternPixel(x, y).
std::unique_ptr<ResultImage> makeResult(int32_t w) {
    return std::make_unique<ResultImage>(fixtures::patternImage(w, kResultHeight));
}

class SaveBmpTest : public testing::Test {
protected:
    void SetUp() override {
        lumirack::WindowServices services;
        // The lambda forwards to answer_ when the dialog is shown, so answer() can replace the
        // responder after the form exists.
        services.answerDialog = [this](const TFileDialog& d) { return answer_(d); };
        form_ = std::make_unique<TForm1>(services);
    }
    // The form goes before the fixture's members, the temporary folder among them, are destroyed.
    void TearDown() override { form_.reset(); }

    // The dialog answers with `typed` (or cancels), noting what it showed.
    void answer(std::optional<std::string> typed) {
        // typed is captured by value, so every dialog shown gets the same answer.
        answer_ = [this, typed](const TFileDialog& d) -> std::optional<QString> {
            ++shown_;
            filter_ = d.filter;
            defaultExt_ = d.defaultExt;
            if (!typed) {
                return std::nullopt;
            }
            return QString::fromStdString(*typed);
        };
    }

    bool folderEmpty() const { return fs::is_empty(dir_); }

    fixtures::TempFolder folder_{"savebmp"};
    // Members initialise in declaration order, so folder_ must come before dir_, or dir_ would
    // copy an empty path.
    const std::string dir_ = folder_.path();
    TFileDialog::Responder answer_;
    std::unique_ptr<TForm1> form_;
    int shown_ = 0;
    QString filter_, defaultExt_;
};

TEST_F(SaveBmpTest, TheDialogOffersBitmapFilesAndCancelWritesNothing) {
    form_->Image1->setPicture(makeResult(5));
    answer(std::nullopt);
    form_->SaveBMP1Click(form_->SaveBMP1);
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(filter_, "Bitmap File|*.BMP");
    EXPECT_EQ(defaultExt_, "BMP");
    EXPECT_TRUE(folderEmpty());
}

TEST_F(SaveBmpTest, BeforeAnyCaptureTheDialogShowsAndNothingIsWritten) {
    ASSERT_FALSE(form_->Image1->hasPicture());
    answer(dir_ + "/none.bmp");
    // Without a picture the dialog still shows, but nothing is written and nothing is thrown.
    EXPECT_NO_THROW(form_->SaveBMP1Click(form_->SaveBMP1));
    EXPECT_EQ(shown_, 1);
    EXPECT_TRUE(folderEmpty());
}

TEST_F(SaveBmpTest, TheSavedResultReadsBackWithItsPixels) {
    for (int32_t w : {1, 7, 320}) {
        SCOPED_TRACE("width " + std::to_string(w));
        form_->Image1->setPicture(makeResult(w));
        // Typed without an extension: the dialog adds BMP.
        answer(dir_ + "/result" + std::to_string(w));
        form_->SaveBMP1Click(form_->SaveBMP1);
        // The expected name ends in upper-case .BMP, the dialog's default extension.
        const std::string file = dir_ + "/result" + std::to_string(w) + ".BMP";
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), lumirack::bmpFileSize(w, kResultHeight));

        QImage read(QString::fromStdString(file), "BMP");
        ASSERT_FALSE(read.isNull());
        ASSERT_EQ(read.width(), w);
        ASSERT_EQ(read.height(), kResultHeight);
        int wrong = 0;
        for (int32_t y = 0; y < kResultHeight; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Each mismatched pixel adds 1, so every wrong pixel is counted rather than
                // stopping at the first.
                wrong += read.pixel(x, y) != fixtures::patternPixel(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from the result";
    }
}

TEST_F(SaveBmpTest, AnEmptyResultIsAFileOfZeroBytes) {
    // A zero-width result must give a file of zero bytes.
    form_->Image1->setPicture(std::make_unique<ResultImage>(0, kResultHeight));
    answer(dir_ + "/empty.bmp");
    form_->SaveBMP1Click(form_->SaveBMP1);
    ASSERT_TRUE(fs::exists(dir_ + "/empty.bmp"));
    EXPECT_EQ(fs::file_size(dir_ + "/empty.bmp"), 0u);
}

// The command catches nothing: the failure is the top-level handler's to show.
TEST_F(SaveBmpTest, AFileThatCannotBeCreatedReachesTheCaller) {
    form_->Image1->setPicture(makeResult(3));
    // The subfolder "missing" does not exist, so the file cannot be created.
    const std::string path = dir_ + "/missing/x.bmp";
    answer(path);
    try {
        form_->SaveBMP1Click(form_->SaveBMP1);
        // Reached only if the handler returned without throwing.
        ADD_FAILURE() << "nothing thrown";
    } catch (const lumirack::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    // The failed save created neither the file nor the missing subfolder.
    EXPECT_TRUE(folderEmpty());
}

}  // namespace
