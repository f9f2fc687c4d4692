// Open AVI: the open dialog, then the player opens the chosen file.

#include "app/file_dialog.h"
#include "app/main.h"
#include "video/ui/media_player.h"

void TForm1::OpenAVI1Click(QObject*) {
    if (!OpenDialog1->execute()) {
        return;  // the open video, if any, stays open
    }
    MediaPlayer1->setFileName(OpenDialog1->fileName());
    MediaPlayer1->open();
}
