// "Go!": the slit-scan run over the player and the panel.

#include <QLineEdit>
#include <QScrollArea>

#include "app/main.h"
#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "capture/ui/image_view.h"
#include "video/ui/media_player.h"
#include "video/ui/panel.h"

void TForm1::Button1Click(QObject*) {
    const int32_t w = lumirack::strToInt(Edit1->text().toStdString());
    lumirack::Player& player = MediaPlayer1->player();
    // A run while the video plays stops the play first, and the bar shows it.
    if (player.isOpen()) {
        player.stopPlayback();
        MediaPlayer1->update();
    }
    TPanel::Reader reader(*pnlAVI);
    const lumirack::DisplaySurface& panel = reader.pixels();

    lumirack::CaptureOptions options;
    options.width = w;
    options.stripHeight = Image1->height();
    options.sourceWidth = panel.width();
    options.picture = [&panel] {
        return lumirack::StripPicture{panel.width(), panel.height(), panel.pixels()};
    };
    options.resultWidthChanged = [this](int32_t width) {
        Image1->resize(std::min(width, QWIDGETSIZE_MAX), Image1->height());
    };
    auto result = lumirack::runCapture(player, options);
    MediaPlayer1->update();
    Image1->setPicture(std::move(result));
}
