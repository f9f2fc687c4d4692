#include "app/main.h"

void TForm1::OpenAVI1Click(QObject*) {}
