// SPDX-License-Identifier: GPL-3.0-or-later
// Save BMP from the window: the dialog, nothing before a capture, a saved result as
// Qt's own image reader sees it, and the names a save refuses: the open video
// however it is reached, and whatever is not a regular file (never opened, so that
// a FIFO cannot keep the window waiting).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/panel_size.h"
#include "fifo_watchdog.h"
#include "gui/capture/image_view.h"
#include "gui/file_dialog.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "output/bmp/bmp_writer.h"
#include "slitscan/result_image.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"
#include "support/videos.h"
#include "window_run.h"

using lumirack::ResultImage;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kResultHeight = lumirack::kStripHeight;

std::unique_ptr<ResultImage> makeResult(int32_t w) {
    return std::make_unique<ResultImage>(fixtures::patternImage(w, kResultHeight));
}

class SaveBmpTest : public testing::Test {
protected:
    void SetUp() override {
        lumirack::WindowServices services;
        services.answerDialog = [this](const TFileDialog& d) { return answer_(d); };
        form_ = std::make_unique<TForm1>(services);
    }
    void TearDown() override { form_.reset(); }

    // The dialog answers with `typed` (or cancels), noting what it showed.
    void answer(std::optional<std::string> typed) {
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
                wrong += read.pixel(x, y) != fixtures::patternPixel(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from the result";
    }
}

TEST_F(SaveBmpTest, AnEmptyResultIsAFileOfZeroBytes) {
    form_->Image1->setPicture(std::make_unique<ResultImage>(0, kResultHeight));
    answer(dir_ + "/empty.bmp");
    form_->SaveBMP1Click(form_->SaveBMP1);
    ASSERT_TRUE(fs::exists(dir_ + "/empty.bmp"));
    EXPECT_EQ(fs::file_size(dir_ + "/empty.bmp"), 0u);
}

// The command catches nothing: the failure is the top-level handler's to show.
TEST_F(SaveBmpTest, AFileThatCannotBeCreatedReachesTheCaller) {
    form_->Image1->setPicture(makeResult(3));
    const std::string path = dir_ + "/missing/x.bmp";
    answer(path);
    try {
        form_->SaveBMP1Click(form_->SaveBMP1);
        ADD_FAILURE() << "nothing thrown";
    } catch (const lumirack::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_TRUE(folderEmpty());
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A listening end's name in the file system, as a local server leaves it.
void makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

// The window with a copy of a fixture video open (a save that wrongly goes over it
// spoils only the copy), its failures noted instead of shown.
class SaveBesideVideoTest : public testing::Test {
protected:
    void SetUp() override {
        lumirack::WindowServices services;
        services.presentFailure = [this](const QString&, const QString& text) {
            shown_.push_back(text.toStdString());
        };
        services.answerDialog = [this](const TFileDialog& d) -> std::optional<QString> {
            return QString::fromStdString(d.kind() == TFileDialog::Kind::Open ? video_ : typed_);
        };
        form_ = std::make_unique<TForm1>(services);
        form_->show();
        fs::copy_file(fixtures::windowLossless(), video_);
        videoBytes_ = bytesOf(video_);
        form_->OpenAVI1->trigger();
        ASSERT_TRUE(form_->MediaPlayer1->player().isOpen());
        ASSERT_TRUE(shown_.empty()) << shown_.front();
    }
    void TearDown() override { form_.reset(); }

    // A capture of every frame, one column each.
    void capture() {
        form_->Edit1->setText("1");
        form_->Button1->click();
        ASSERT_TRUE(windowtest::waitForRun(*form_)) << "the run did not end";
        ASSERT_TRUE(form_->Image1->hasPicture());
        ASSERT_TRUE(shown_.empty()) << shown_.front();
    }

    // Save BMP by the menu, the dialog answered with `typed`. Should the save wait
    // on a FIFO at `fifo`, the watchdog frees it and the test fails.
    void save(const std::string& typed, const std::string& fifo) {
        typed_ = typed;
        windowtest::FifoWatchdog watchdog(fifo, windowtest::FifoWatchdog::Missing::Reader);
        form_->SaveBMP1->trigger();
        watchdog.returned();
        EXPECT_FALSE(watchdog.cameIn()) << "the save waited on the FIFO";
    }

    void expectVideoAsItWas() {
        EXPECT_TRUE(bytesOf(video_) == videoBytes_) << "the video was written over";
        EXPECT_TRUE(form_->MediaPlayer1->player().isOpen());
    }

    fixtures::TempFolder folder_{"savebeside"};
    const std::string video_ = folder_.path("video.avi");
    std::string videoBytes_;
    std::string typed_;
    std::unique_ptr<TForm1> form_;
    std::vector<std::string> shown_;
};

struct RefusedTarget {
    const char* name;
    // Makes the target beside the video; returns what is typed into the dialog.
    std::string (*make)(const fixtures::TempFolder& folder, const std::string& video);
    bool isTheVideo;  // refused as the open video, not as something not a file
};

void PrintTo(const RefusedTarget& t, std::ostream* os) {
    *os << t.name;
}

const RefusedTarget kRefused[] = {
    {"TheVideoByItsOwnName",
     [](const fixtures::TempFolder&, const std::string& video) { return video; }, true},
    // Typed relative to the folder the dialog starts in, which completes it.
    {"TheVideoByARelativeName",
     [](const fixtures::TempFolder&, const std::string& video) {
         return fs::relative(video, fs::current_path()).string();
     },
     true},
    {"TheVideoThroughALinkedFolder",
     [](const fixtures::TempFolder& folder, const std::string&) {
         fs::create_directory_symlink(folder.path(), folder.path("alias"));
         return folder.path("alias/video.avi");
     },
     true},
    {"ASymbolicLinkToTheVideo",
     [](const fixtures::TempFolder& folder, const std::string& video) {
         fs::create_symlink(video, folder.path("link.bmp"));
         return folder.path("link.bmp");
     },
     true},
    {"AHardLinkToTheVideo",
     [](const fixtures::TempFolder& folder, const std::string& video) {
         fs::create_hard_link(video, folder.path("hard.bmp"));
         return folder.path("hard.bmp");
     },
     true},
    {"AFifoWithoutAReader",
     [](const fixtures::TempFolder& folder, const std::string&) {
         EXPECT_EQ(::mkfifo(folder.path("pipe.bmp").c_str(), 0600), 0);
         return folder.path("pipe.bmp");
     },
     false},
    {"ALinkToACharacterDevice",
     [](const fixtures::TempFolder& folder, const std::string&) {
         fs::create_symlink("/dev/null", folder.path("null.bmp"));
         return folder.path("null.bmp");
     },
     false},
    {"ASocket",
     [](const fixtures::TempFolder& folder, const std::string&) {
         makeSocket(folder.path("socket.bmp"));
         return folder.path("socket.bmp");
     },
     false},
};

class RefusedSaveTest : public SaveBesideVideoTest,
                        public testing::WithParamInterface<RefusedTarget> {};

TEST_P(RefusedSaveTest, AnErrorBoxAndTheVideoAndResultAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(capture());
    const lumirack::ResultImage* result = form_->Image1->picture();
    const std::string typed = GetParam().make(folder_, video_);
    const std::vector<std::string> before = folder_.entries();
    save(typed, folder_.path("pipe.bmp"));
    const std::string chosen = form_->SaveDialog1->fileName().toStdString();
    const std::string box =
        "Cannot create file " + chosen + (GetParam().isTheVideo ? ": it is the open video." : ".");
    EXPECT_EQ(shown_, std::vector<std::string>{box});
    expectVideoAsItWas();
    EXPECT_EQ(form_->Image1->picture(), result);
    // Nothing made beside them, not even a temporary.
    EXPECT_EQ(folder_.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedSaveTest, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// The size and format ImageMagick reads from a file, as "W H FORMAT".
std::string magickSees(const fixtures::TempFolder& folder, const std::string& file) {
    const std::string out = folder.path("identify.txt");
    const int status = fixtures::run("identify -regard-warnings -format '%w %h %m' " +
                                     fixtures::quote(file) + " > " + fixtures::quote(out));
    std::string seen = bytesOf(out);
    fs::remove(out);
    return status == 0 ? seen : "(identify failed)";
}

TEST_F(SaveBesideVideoTest, AnotherRegularFileIsSavedEvenWithTheVideosBytes) {
    ASSERT_NO_FATAL_FAILURE(capture());
    const lumirack::ResultImage& result = *form_->Image1->picture();
    const std::string expected =
        std::to_string(result.width()) + " " + std::to_string(result.height()) + " BMP3";
    // A new file beside the video, and a copy of the video: the same bytes in
    // another file are not the video.
    fs::copy_file(video_, folder_.path("copy.avi"));
    for (const std::string name : {"new.bmp", "copy.avi"}) {
        SCOPED_TRACE(name);
        save(folder_.path(name), folder_.path("pipe.bmp"));
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        EXPECT_EQ(fs::file_size(folder_.path(name)),
                  lumirack::bmpFileSize(result.width(), result.height()));
        EXPECT_EQ(magickSees(folder_, folder_.path(name)), expected);
    }
    expectVideoAsItWas();
}

// Before a capture there is nothing to save: no name is looked at, nothing is said.
TEST_F(SaveBesideVideoTest, BeforeAnyCaptureNeitherTheVideoNorAFifoIsAnswered) {
    ASSERT_EQ(::mkfifo(folder_.path("pipe.bmp").c_str(), 0600), 0);
    for (const std::string& typed : {video_, folder_.path("pipe.bmp")}) {
        SCOPED_TRACE(typed);
        save(typed, folder_.path("pipe.bmp"));
        EXPECT_EQ(form_->SaveDialog1->fileName().toStdString(), typed);
        EXPECT_TRUE(shown_.empty()) << shown_.front();
    }
    expectVideoAsItWas();
    EXPECT_FALSE(form_->Image1->hasPicture());
}

}  // namespace
