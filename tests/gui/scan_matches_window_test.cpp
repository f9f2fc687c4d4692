// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan makes, byte for byte, the file that Open AVI, "Go!" and Save BMP
// make in the window for the same video and width.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <sstream>

#include "cli/scan_tool.h"
#include "gui/file_dialog.h"
#include "gui/main.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "window_run.h"

namespace {

struct Case {
    const char* name;
    fixtures::VideoRecipe video;
    const char* width;
};

// Failures show the video, not the bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.video.name << " width " << c.width;
}

class ScanMatchesWindow : public testing::TestWithParam<Case> {};

TEST_P(ScanMatchesWindow, SameBytes) {
    const std::string video = fixtures::makeVideo(GetParam().video);
    const fixtures::TempFolder dir("match");
    const std::string fromWindow = dir.path("window.bmp");
    const std::string fromScan = dir.path("scan.bmp");

    std::string answer = video;
    lumirack::WindowServices services;
    services.answerDialog = [&answer](const TFileDialog&) {
        return std::optional<QString>(QString::fromStdString(answer));
    };
    TForm1 form(services);
    form.show();
    form.OpenAVI1Click(nullptr);
    form.Edit1->setText(GetParam().width);
    form.Button1Click(nullptr);
    ASSERT_TRUE(windowtest::waitForRun(form)) << "the run did not end";
    answer = fromWindow;
    form.SaveBMP1Click(nullptr);

    std::ostringstream out, err;
    ASSERT_EQ(lumirack::scan::run({"--width", GetParam().width, video, fromScan}, out, err, false),
              0)
        << err.str();
    const std::string a = fixtures::readFile(fromWindow);
    const std::string b = fixtures::readFile(fromScan);
    ASSERT_GT(a.size(), 54u);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanMatchesWindow,
    testing::Values(
        Case{"Ffv1Width10",
             {"match-ffv1.avi", 320, 240, 14, "25", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, ""},
             "10"},
        // Letterboxed in the panel: the strips hold the panel's face too.
        Case{"LetterboxedMjpegWidth33",
             {"match-wide.avi", 640, 360, 12, "25", {"-c:v", "mjpeg", "-q:v", "3"}, ""},
             "33"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
