// SPDX-License-Identifier: GPL-3.0-or-later
// Times the program's own work on a video, for bench/*.sh to compare with plain
// decoding by FFmpeg's command-line tool in the same run.
//
//   lumirack_bench step FILE      step one frame at a time through the whole video
//   lumirack_bench back FILE      one step back, landing on the frame before a
//                                 keyframe (the longest decode), repeated
//   lumirack_bench capture FILE   the window (on the offscreen platform unless
//                                 QT_QPA_PLATFORM says otherwise): open the file
//                                 through the player, "Go!" with width 10, timed
//                                 from the click until the window answers again

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/panel_size.h"
#include "gui/file_dialog.h"
#include "gui/main.h"
#include "gui/player/media_player.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int step(const char* file) {
    lumirack::DisplaySurface panel(lumirack::kPanelWidth, lumirack::kPanelHeight);
    lumirack::Player player;
    player.device().setDisplay(&panel);
    player.fileName = file;
    const auto start = Clock::now();
    player.open();
    const double opened = seconds(start);
    player.setFrames(1);
    const int32_t n = player.length();
    for (int32_t i = 0; i < n; ++i) {
        player.step();
    }
    const double total = seconds(start);
    std::printf("frames %d open %.3f s total %.3f s steps %.1f frames/s\n", n, opened, total,
                n / (total - opened));
    return 0;
}

int back(const char* file) {
    lumirack::DisplaySurface panel(lumirack::kPanelWidth, lumirack::kPanelHeight);
    lumirack::Player player;
    player.device().setDisplay(&panel);
    player.fileName = file;
    player.open();
    const int32_t n = player.length();
    // Land on the last frame of a group: from each keyframe k (every 250 frames in
    // the benchmark's file), one back from k goes to k - 1, the group's far end.
    player.setFrames(1);
    int count = 0;
    double total = 0;
    for (int32_t k = 250; k < n; k += 250) {
        player.device().seek(k);
        const auto start = Clock::now();
        player.back();
        total += seconds(start);
        ++count;
    }
    if (count == 0) {
        std::fprintf(stderr, "the video is too short\n");
        return 1;
    }
    std::printf("backs %d mean %.1f ms\n", count, 1000 * total / count);
    return 0;
}

int capture(int argc, char** argv, const char* file) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    lumirack::WindowServices services;
    services.answerDialog = [file](const TFileDialog&) { return QString(file); };
    TForm1 form(services);
    form.show();
    const auto start = Clock::now();
    form.OpenAVI1Click(nullptr);
    // Drawn, as a window is by the time anyone presses "Go!" in it.
    QApplication::processEvents();
    const double opened = seconds(start);
    form.Edit1->setText("10");
    const auto click = Clock::now();
    form.Button1->click();
    // The run has ended and its result is in place...
    while (form.capturing()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // ...and the window answers: a call queued now is handled.
    QEventLoop answered;
    QTimer::singleShot(0, &answered, &QEventLoop::quit);
    answered.exec();
    const double captured = seconds(click);
    std::printf("frames %d open %.3f s capture %.3f s\n", form.MediaPlayer1->length(), opened,
                captured);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s step|back|capture FILE\n", argv[0]);
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "step") == 0) {
            return step(argv[2]);
        }
        if (std::strcmp(argv[1], "back") == 0) {
            return back(argv[2]);
        }
        if (std::strcmp(argv[1], "capture") == 0) {
            return capture(argc, argv, argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
