// Save BMP: the result of the last capture to a file the user names.

#include <QFile>

#include "app/file_dialog.h"
#include "app/main.h"
#include "capture/bmp_writer.h"
#include "capture/ui/image_view.h"

void TForm1::SaveBMP1Click(QObject*) {
    if (!SaveDialog1->execute()) {
        return;
    }
    // Before any capture there is nothing to save, and nothing is said about it.
    if (!Image1->hasPicture()) {
        return;
    }
    // The name in the file system's own encoding; failures go to the top-level handler.
    lumirack::saveBmp(*Image1->picture(), QFile::encodeName(SaveDialog1->fileName()).toStdString());
}
